// Runs the query fuzz entry over hand-picked queries and deterministic random mutations,
// so that every build exercises it; the entry aborts on a value that escapes its place.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

// The entry is declared with C linkage under the libFuzzer name so the test calls the very
// function a fuzzing run links against.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size);

namespace {

const std::string kSeeds[] = {
    "SERVEUR=https://app.example/r?x=1&ALEA=0102030405060708&INDEX=12&CPS=0",
    "SERVEUR=http://a/%22%3E%3Cscript%3E&ERREUR=javascript:alert(1)&INDEX=%22%3C%27%26",
    "serveur=HTTP://A&alea=&index=+7&cps=1234567890&versionlib=99999999999999999999",
    "SERVEUR=%00%0D%0A%E9&INDEX=%0a&AUTH=%&CPS=%2",
    "ALEA=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
    "&&=&SERVEUR&SERVEUR==&VERSIONLIB=-1x",
};

void Feed(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

} // namespace

TEST(QueryFuzz, SeedsAndMutationsRunClean) {
    // A fixed seed makes mt19937 produce the same 5000 mutated inputs on every run, so a failure
    // reproduces exactly.
    std::mt19937 random(20240611);
    const std::string alphabet = "=&%+;:/?#\"'<>\\\r\n\t 0aAfFzZ9\x7F\xE9";
    // Each seed is fed unmutated first, before any mutation is tried.
    for (const auto& seed : kSeeds) Feed(seed);
    for (int round = 0; round < 5000; ++round) {
        std::string input = kSeeds[random() % std::size(kSeeds)];
        const int mutations = 1 + static_cast<int>(random() % 6);
        // The empty check matters because erase can shorten the input to nothing, and random() %
        // input.size() would then divide by zero.
        for (int m = 0; m < mutations && !input.empty(); ++m) {
            const std::size_t at = random() % input.size();
            switch (random() % 4) {
            case 0: input[at] = alphabet[random() % alphabet.size()]; break;
            // Removes one to four characters; erase stops at the string's end when fewer remain.
            case 1: input.erase(at, 1 + random() % 4); break;
            case 2: input.insert(at, 1, alphabet[random() % alphabet.size()]); break;
            // Inserts a percent escape of one hex digit followed by 2, such as "%32" or "%F2", so
            // decoding paths are hit and not only raw bytes.
            default: input.insert(at, "%" + std::string(1, "0123456789ABCDEF"[random() % 16]) + "2");
            }
        }
        Feed(input);
    }
}

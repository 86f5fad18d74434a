// Runs the service's fuzz entries over hand-picked inputs and deterministic random
// mutations, so that every build exercises them; each entry aborts on a value that
// escapes its place (and the redirect entry on a refresh that leads elsewhere).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size);

namespace service_fuzz {
int FuzzRedirect(const uint8_t* input, size_t size);
int FuzzOrigin(const uint8_t* input, size_t size);
} // namespace service_fuzz

namespace {

using FuzzEntry = int (*)(const uint8_t*, size_t);

// Feeds every seed, then 5000 inputs made of a seed with a few bytes changed, removed or
// inserted (a percent escape among them); inputs no longer than minSize are left as they are.
void ReplayWithMutations(FuzzEntry entry, std::span<const std::string> seeds, uint32_t randomSeed, std::size_t minSize)
{
    const auto feed = [entry](const std::string& input) {
        entry(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    };
    std::mt19937 random(randomSeed);
    const std::string alphabet = "=&%+;:/?#\"'<>\\\r\n\t 0aAfFzZ9\x7F\xE9";
    for (const auto& seed : seeds) feed(seed);
    for (int round = 0; round < 5000; ++round) {
        std::string input = seeds[random() % seeds.size()];
        const int mutations = 1 + static_cast<int>(random() % 6);
        for (int m = 0; m < mutations && input.size() > minSize; ++m) {
            const std::size_t at = random() % input.size();
            switch (random() % 4) {
            case 0: input[at] = alphabet[random() % alphabet.size()]; break;
            case 1: input.erase(at, 1 + random() % 4); break;
            case 2: input.insert(at, 1, alphabet[random() % alphabet.size()]); break;
            default: input.insert(at, "%" + std::string(1, "0123456789ABCDEF"[random() % 16]) + "2");
            }
        }
        feed(input);
    }
}

const std::string kQuerySeeds[] = {
    "SERVEUR=https://app.example/r?x=1&ALEA=0102030405060708&INDEX=12&CPS=0",
    "SERVEUR=http://a/%22%3E%3Cscript%3E&ERREUR=javascript:alert(1)&INDEX=%22%3C%27%26",
    "serveur=HTTP://A&alea=&index=+7&cps=1234567890&versionlib=99999999999999999999",
    "SERVEUR=%00%0D%0A%E9&INDEX=%0a&AUTH=%&CPS=%2",
    "ALEA=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
    "&&=&SERVEUR&SERVEUR==&VERSIONLIB=-1x",
};

// Four bytes of library code, then the query string.
const std::string kRedirectSeeds[] = {
    std::string("\x01\x01\x00\x00", 4) + "SERVEUR=https://app.example/r&ALEA=00&ERREUR=https://app.example/e",
    std::string("\xFF\xFF\xFF\xFF", 4) + "SERVEUR=http://a/%22%3E%3Cscript%3E&ERREUR=http://e/%0D%0ASet-Cookie:%20x",
    std::string("\x00\x00\x00\x80", 4) + "serveur=HTTP://A/?x=1%26y=%27&erreur=",
    std::string("\x02\x02\x00\x00", 4) + "SERVEUR=http://a/&ERREUR=javascript:alert(1)",
    std::string("\x03\x00\x00\x00", 4) + "SERVEUR=http://a/%00%3C&ERREUR=http://e/%&SERVEUR=javascript:x",
    std::string("\x04\x00\x00\x00", 4) + "ERREUR=http://e/&SERVEUR=https://" + std::string(250, 'h'),
};

const std::string kOriginSeeds[] = {
    "https://webapp.example:8443/retour?x=1",
    "HTTP://[::1]:8080#f",
    "https://webapp.example@attacker.test/",
    "https://webapp%2Eexample./a\\b",
    " https://a.example , http://127.0.0.1:3000,http://localhost",
    "https://a.example,,http://b.example:0",
};

} // namespace

TEST(QueryFuzz, SeedsAndMutationsRunClean)
{
    ReplayWithMutations(LLVMFuzzerTestOneInput, kQuerySeeds, 20240611, 0);
}

TEST(RedirectFuzz, SeedsAndMutationsRunClean)
{
    ReplayWithMutations(service_fuzz::FuzzRedirect, kRedirectSeeds, 20240612, 4);
}

TEST(OriginFuzz, SeedsAndMutationsRunClean)
{
    ReplayWithMutations(service_fuzz::FuzzOrigin, kOriginSeeds, 20261213, 0);
}

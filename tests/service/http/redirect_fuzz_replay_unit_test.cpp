// Runs the error-redirect fuzz entry over hand-picked inputs and deterministic random
// mutations, so that every build exercises it; the entry aborts on an address or version
// text that escapes its place or a refresh that leads elsewhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace service_fuzz {
int FuzzRedirect(const uint8_t* input, size_t size);
}

namespace {

// Four bytes of library code, then the query string.
const std::string kSeeds[] = {
    std::string("\x01\x01\x00\x00", 4) + "SERVEUR=https://app.example/r&ALEA=00&ERREUR=https://app.example/e",
    std::string("\xFF\xFF\xFF\xFF", 4) + "SERVEUR=http://a/%22%3E%3Cscript%3E&ERREUR=http://e/%0D%0ASet-Cookie:%20x",
    std::string("\x00\x00\x00\x80", 4) + "serveur=HTTP://A/?x=1%26y=%27&erreur=",
    std::string("\x02\x02\x00\x00", 4) + "SERVEUR=http://a/&ERREUR=javascript:alert(1)",
    std::string("\x03\x00\x00\x00", 4) + "SERVEUR=http://a/%00%3C&ERREUR=http://e/%&SERVEUR=javascript:x",
    std::string("\x04\x00\x00\x00", 4) + "ERREUR=http://e/&SERVEUR=https://" + std::string(250, 'h'),
};

void Feed(const std::string& input)
{
    service_fuzz::FuzzRedirect(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

} // namespace

TEST(RedirectFuzz, SeedsAndMutationsRunClean)
{
    std::mt19937 random(20240612);
    const std::string alphabet = "=&%+;:/?#\"'<>\\\r\n\t 0aAfFzZ9\x7F\xE9";
    for (const auto& seed : kSeeds) Feed(seed);
    for (int round = 0; round < 5000; ++round) {
        std::string input = kSeeds[random() % std::size(kSeeds)];
        const int mutations = 1 + static_cast<int>(random() % 6);
        for (int m = 0; m < mutations && input.size() > 4; ++m) {
            const std::size_t at = random() % input.size();
            switch (random() % 4) {
            case 0: input[at] = alphabet[random() % alphabet.size()]; break;
            case 1: input.erase(at, 1 + random() % 4); break;
            case 2: input.insert(at, 1, alphabet[random() % alphabet.size()]); break;
            default: input.insert(at, "%" + std::string(1, "0123456789ABCDEF"[random() % 16]) + "2");
            }
        }
        Feed(input);
    }
}

// Runs the card-data fuzz entry over hand-picked seeds and deterministic random
// mutations of them, so that every build (compiler without libFuzzer, sanitizer build)
// exercises the parsers' bounds; the entry aborts on any inconsistent result.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// format length, format, capacity, path, data
const Bytes kSeeds[] = {
    {4, '#', '9', 'A', 'N', 32, 0xE8, 0x84, 0x00, 0xE8, 0x06, 0x84, 0x01, 0xAA, 0x85, 0x01, 0xBB},
    {2, '4', 'N', 8, 0xE3, 0x81, 0x00, 0xE3, 0x20, 0x81, 0x05, 0x01, 0x23, 0x45, 0x67, 0x89},
    {3, '1', '2', 'X', 16, 0x5F, 0x20, 0x00, 0x70, 0x05, 0x5F, 0x20, 0x02, 0x41, 0x42},
    {2,    '3',  'O',  4,    0x4F, 0x00, 0x3B, 0x8F, 0x80, 0x01, 0x4F, 0x03, 0xA0, 0x00,
     0x00, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B},
    {5,    '#',  '3',  '0',  'A',  'B',  200,  0x9F, 0x81, 0x02, 0x00,
     0x3F, 0xF0, 0x11, 0x22, 0x33, 0xF0, 0x80, 0xFF, 0xFF, 0x00},
    {0, 0, 0x82, 0x00, 0xC1, 0x82, 0xFF, 0xFF, 0x00},
};

} // namespace

// The entry aborts (failing this test) on a result outside the input or an overrun output;
// the sanitizer build reports any read past the input.
TEST(CardDataFuzz, SeedsAndMutationsRunClean)
{
    std::mt19937 random(20240607);
    for (const auto& seed : kSeeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (int round = 0; round < 20000; ++round) {
        Bytes input = kSeeds[random() % std::size(kSeeds)];
        const int mutations = 1 + static_cast<int>(random() % 6);
        for (int m = 0; m < mutations; ++m) {
            switch (random() % 4) {
            case 0: // change a byte
                input[random() % input.size()] = static_cast<uint8_t>(random());
                break;
            case 1: // cut the end
                input.resize(2 + random() % (input.size() - 1));
                break;
            case 2: // insert a byte
                input.insert(input.begin() + static_cast<long>(random() % input.size()),
                             static_cast<uint8_t>(random()));
                break;
            default: // append random bytes
                for (int i = static_cast<int>(random() % 40); i > 0; --i)
                    input.push_back(static_cast<uint8_t>(random()));
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
}

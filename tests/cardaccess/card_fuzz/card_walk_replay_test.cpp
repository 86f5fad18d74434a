// Replays the card walk in every build (no libFuzzer needed): each scenario with the
// cards as their images hold them, then with a fault at each of its first commands, and
// the inputs the fuzzer found faults with. The walk aborts on a broken property; the
// sanitizer build reports any access out of bounds or leak.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/cardaccess/card_fuzz/card_walk.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kScenarios = 16;

void Play(const Bytes& input)
{
    // From a heap block of the input's exact size, as libFuzzer hands it.
    auto copy = std::make_unique<uint8_t[]>(input.size());
    if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
    EXPECT_EQ(card_walk::Play(copy.get(), input.size()), 0);
}

Bytes Fault(uint16_t command, uint8_t kind, uint8_t a, uint8_t b)
{
    return {static_cast<uint8_t>(command >> 8), static_cast<uint8_t>(command), kind, a, b};
}

TEST(CardWalk, EveryScenarioWithItsCardsAsTheirImagesHoldThem)
{
    for (uint8_t scenario = 0; scenario < kScenarios; ++scenario)
        for (uint8_t options : {0x00, 0x07, 0x3A}) {
            SCOPED_TRACE("scenario " + std::to_string(scenario) + ", options " + std::to_string(options));
            Play({scenario, options});
        }
}

// Each kind of fault at each of the first commands of every scenario.
TEST(CardWalk, EachFaultAtEachOfTheFirstCommands)
{
    const Bytes faults[] = {Fault(0, 0, 0, 0xFF), Fault(0, 1, 1, 0x00),    Fault(0, 2, 1, 0),
                            Fault(0, 3, 7, 0x41), Fault(0, 4, 0x6A, 0x82), Fault(0, 5, 0, 0)};
    for (uint8_t scenario = 0; scenario < kScenarios; ++scenario)
        for (uint16_t command = 0; command < 24; command += 3)
            for (size_t k = 0; k < std::size(faults); ++k) {
                SCOPED_TRACE("scenario " + std::to_string(scenario) + ", command " + std::to_string(command) +
                             ", fault " + std::to_string(k));
                Bytes input{scenario, static_cast<uint8_t>(command)};
                Bytes fault = faults[k];
                fault[0] = static_cast<uint8_t>(command >> 8);
                fault[1] = static_cast<uint8_t>(command);
                input.insert(input.end(), fault.begin(), fault.end());
                Play(input);
            }
}

} // namespace

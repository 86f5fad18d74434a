// Replays the card walk in every build (no libFuzzer needed): each scenario with the
// cards as their images hold them, then with a fault at each of its first commands, and
// the inputs the fuzzer found faults with. The walk aborts on a broken property; the
// sanitizer build reports any access out of bounds or leak.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/cardaccess/card_fuzz/card_walk.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kScenarios = static_cast<uint8_t>(card_walk::NombreScenarios());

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

// With its cards unchanged, the card's PIN and full forms, each scenario meant to succeed
// goes to its successful end: a regression making a card path fail early shows here, where
// the walk itself passes on any answer. Short forms skip the couples (no PIN) and the
// authentication options reach the off-line authentication.
TEST(CardWalk, EveryUnfaultedScenarioReachesItsSuccessfulEnd)
{
    size_t complets = 0;
    for (uint8_t scenario = 0; scenario < kScenarios; ++scenario) {
        if (!card_walk::FinAttendue(scenario)) continue;
        ++complets;
        for (uint8_t options : {0x00, 0x04, 0x08, 0x10}) {
            SCOPED_TRACE("scenario " + std::to_string(scenario) + ", options " + std::to_string(options));
            Play({scenario, options});
            EXPECT_EQ(card_walk::Manque(), "");
        }
    }
    EXPECT_GE(complets, size_t{10});
}

// The seed corpus: one input per scenario, with the options a fuzzing run starts from.
TEST(CardWalk, TheSeedCorpusHoldsEveryScenario)
{
    std::vector<bool> vus(kScenarios, false);
    for (const auto& entree : std::filesystem::directory_iterator(CARD_WALK_SEEDS)) {
        std::ifstream fichier(entree.path(), std::ios::binary);
        const Bytes graine{std::istreambuf_iterator<char>(fichier), std::istreambuf_iterator<char>()};
        ASSERT_GE(graine.size(), 2u) << entree.path();
        ASSERT_LT(graine[0], kScenarios) << entree.path();
        vus[graine[0]] = true;
        Play(graine);
        if (card_walk::FinAttendue(graine[0])) {
            EXPECT_EQ(card_walk::Manque(), "") << entree.path();
        }
    }
    for (uint8_t scenario = 0; scenario < kScenarios; ++scenario)
        EXPECT_TRUE(vus[scenario]) << "no seed for scenario " << int{scenario};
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

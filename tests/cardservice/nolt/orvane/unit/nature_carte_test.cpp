// The card's nature from M_InfoGen's code, and the invalid-card conversion.
#include <gtest/gtest.h>

#include <vector>

#include "cardservice/nolt/orvane/nature_carte.h"

namespace {

// Warning bits of the general information -> nature or code, in both modes.
TEST(NatureCarte, WarningBitsGiveNatureOrCode)
{
    struct Cas {
        unsigned code;
        NOLT_ERROR lecture; // mode 1 (a read)
        NOLT_ERROR items;   // other modes
        char nature;        // when the result is 0
    };
    const std::vector<Cas> cas = {
        {0x0000, 0, 0, 'R'},
        {0x2000, 0, 0, 'T'},
        {0x4000, 0, 0, 'D'},
        {0x6000, 0, 0, 'T'}, // the test mark wins
        {0x0100, 0, 0, 'R'}, // one wrong code: still usable
        {0x0200, 0, 0, 'R'},
        {0x0300, 0xA008, 0xA012, 0}, // both wrong-code bits: blocked
        {0x0400, 0xA008, 0xA012, 0},
        {0x0800, 0xA008, 0xA012, 0},
        {0x1000, 0xA008, 0xA012, 0},
        {0x8000, 0xA008, 0xA012, 0},
        {0x2800, 0xA008, 0xA012, 0}, // a reject bit beats the test mark
        {66, 0xA007, 0xA011, 0},     // torn out
        {0x1042, 0xA007, 0xA011, 0}, // torn out, the start's warning bits kept
        {0x2842, 0xA007, 0xA011, 0},
        {68, 68, 68, 0}, // another card access code is given back
        {0x2000 | 68, 0x2000 | 68, 0x2000 | 68, 0},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.code);
        char nature = 0;
        EXPECT_EQ(JugerCodeInfoGen(static_cast<CodeRetourBrimsel>(c.code), kModeNatureLecture, &nature), c.lecture);
        if (c.lecture == 0) {
            EXPECT_EQ(nature, c.nature);
        }
        nature = 0;
        EXPECT_EQ(JugerCodeInfoGen(static_cast<CodeRetourBrimsel>(c.code), kModeNatureItems, &nature), c.items);
        EXPECT_EQ(nature, c.items == 0 ? c.nature : 0);
    }
}

TEST(NatureCarte, InvalidCardOfAKnownKindBecomesInvalidCard)
{
    for (const auto& [avant, apres] : std::vector<std::pair<NOLT_ERROR, NOLT_ERROR>>{
             {0xA004, 0xA012}, {0xA008, 0xA012}, {0xA012, 0xA012}, {0xA007, 0xA007}, {0, 0}, {0xA204, 0xA204}}) {
        NOLT_ERROR code = avant;
        convertCarteInvalide(&code);
        EXPECT_EQ(code, apres) << std::hex << avant;
    }
}

} // namespace

// NoltErreurCarte: a card access library code is judged by its error byte, the low byte,
// whatever warning bits a card start added above it; a code of the layer's own family
// and a success are no card error.
#include <gtest/gtest.h>

#include <string>

#include "cardaccess/api/codes.h"
#include "cardservice/nolt/base/nolt_codes.h"

namespace {

struct CardErrorRow {
    const char* name;
    unsigned code;
    std::uint8_t errorByte;
    bool expected;
};

const CardErrorRow kCardErrorRows[] = {
    {"Absent", 0x0042, BRIM_ERR_CARTE_ABSENTE, true},
    {"AbsentWithInfoGenFlags", 0x1042, BRIM_ERR_CARTE_ABSENTE, true},
    {"AbsentWithTestMarkAndInvalidated", 0x2842, BRIM_ERR_CARTE_ABSENTE, true},
    {"AbsentWithUpdateDateMark", 0x8042, BRIM_ERR_CARTE_ABSENTE, true},
    {"StatusWordWithWrongCodeCount", 0x0120, 32, true},
    {"TornOutWithBlocked", 0x0343, 67, true},
    {"MuteWithInfoGenFlags", 0x1044, BRIM_ERR_CARTE_MUETTE, true},
    {"Code179WithUpdateDateMark", 0x40B3, 179, true},
    {"ReaderErrorWithSaturated", 0x04C0, BRIM_ERR_MODULE, true},
    // The layer's own codes share low bytes with the card codes: never a card error.
    {"LayerErrorWithTheSameLowByte", 0xA042, BRIM_ERR_CARTE_ABSENTE, false},
    {"LayerWarningWithTheSameLowByte", 0xA242, BRIM_ERR_CARTE_ABSENTE, false},
    {"LayerCodeAtTheFamilysTop", 0xAF42, BRIM_ERR_CARTE_ABSENTE, false},
    {"AnotherLowByte", 0x0043, BRIM_ERR_CARTE_ABSENTE, false},
    {"AnotherLowByteWithWarningBits", 0x1044, BRIM_ERR_CARTE_ABSENTE, false},
    {"WarningBitsAlone", 0x1000, BRIM_ERR_CARTE_ABSENTE, false},
    {"Success", 0, BRIM_ERR_CARTE_ABSENTE, false},
    {"SuccessAskedForByteZero", 0, 0, false},
    {"WarningBitsAskedForByteZero", 0x1000, 0, false},
};

class NoltErreurCarteTable : public ::testing::TestWithParam<CardErrorRow> {};

TEST_P(NoltErreurCarteTable, JudgesTheLowByteOfCardCodesOnly)
{
    const CardErrorRow& row = GetParam();
    EXPECT_EQ(NoltErreurCarte(row.code, row.errorByte), row.expected)
        << std::hex << "code 0x" << row.code << ", error byte 0x" << unsigned{row.errorByte};
}

INSTANTIATE_TEST_SUITE_P(Rows, NoltErreurCarteTable, ::testing::ValuesIn(kCardErrorRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

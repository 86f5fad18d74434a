// usConvCRBRM_CRNOLT: every row of the conversion table in the four columns (CPS in
// warning and error mode, Orvane card, card not yet known), the kind and mode checks,
// and the 192 whose detail comes from the reader module.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cardaccess/api/lecteurs.h"
#include "cardservice/nolt/base/nolt_conversion.h"
#include "cardservice/nolt/base/nolt_globals.h"
#include "tests/cardservice/support/nolt_fixture.h"

namespace {

using cstest::Contains;

// Each row gives one card access code and the result expected in every column; invalidCpsNumber is
// the number the conversion writes into its "CPS invalide" line, so two codes that share a low
// byte (68 and 0x1044) share a number too.
struct ConversionRow {
    const char* name;
    uint16_t code;
    NOLT_ERROR cpsWarning, cpsError;
    NOLT_ERROR orvaneWarning, orvaneError;
    NOLT_ERROR unknownWarning, unknownError;
    int invalidCpsNumber; // the number of the "CPS invalide" ERROR line in warning mode, 0 for none
};

// The last three rows carry bits above the low byte: 0x0342 has low byte 66 and 0x1044 has low
// byte 68, so they convert like Absent66 and Mute68. 0x0100 has low byte 0 and gives 0xA00E, not a
// success.
const ConversionRow kRows[] = {
    {"MeMe32", 32, 0xA204, 0xA004, 0xA008, 0xA008, 0xA012, 0xA012, 1},
    {"Zone34", 34, 0xA204, 0xA004, 0xA008, 0xA008, 0xA012, 0xA012, 2},
    {"Unknown35", 35, 0xA204, 0xA004, 0xA008, 0xA008, 0xA012, 0xA012, 3},
    {"Atr36", 36, 0xA204, 0xA004, 0xA008, 0xA008, 0xA012, 0xA012, 4},
    {"Mute68", 68, 0xA204, 0xA004, 0xA008, 0xA008, 0xA012, 0xA012, 5},
    {"Code99", 99, 0xA204, 0xA004, 0xA008, 0xA008, 0xA012, 0xA012, 6},
    {"Code100", 100, 0xA204, 0xA004, 0xA008, 0xA008, 0xA012, 0xA012, 7},
    {"Blank33", 33, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008, 0},
    {"Code97", 97, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008, 0},
    {"Code128", 128, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008, 0},
    {"Code129", 129, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008, 0},
    {"Code130", 130, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008, 0},
    {"Code131", 131, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008, 0},
    {"Code134", 134, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008, 0},
    {"Exchange65", 65, 0xA00D, 0xA00D, 0xA00D, 0xA00D, 0xA00D, 0xA00D, 0},
    {"Absent66", 66, 0xA200, 0xA000, 0xA007, 0xA007, 0xA011, 0xA011, 0},
    {"TornOut67", 67, 0xA206, 0xA005, 0xA007, 0xA007, 0xA011, 0xA011, 0},
    {"NotAuthentic133", 133, 0xA009, 0xA009, 0xA009, 0xA009, 0xA009, 0xA009, 0},
    // An Orvane card's 144 and 160 are an invalid Orvane card; the other kinds follow the CPS.
    {"Format144", 144, 0xA204, 0xA004, 0xA008, 0xA008, 0xA204, 0xA004, 8},
    {"Tlv160", 160, 0xA204, 0xA004, 0xA008, 0xA008, 0xA204, 0xA004, 9},
    {"NoPcsc176", 176, 0xA021, 0xA021, 0xA021, 0xA021, 0xA021, 0xA021, 0},
    {"Session177", 177, 0xA00F, 0xA00F, 0xA00F, 0xA00F, 0xA00F, 0xA00F, 0},
    {"Session178", 178, 0xA010, 0xA010, 0xA010, 0xA010, 0xA010, 0xA010, 0},
    {"UnknownReader181", 181, 0xA100, 0xA100, 0xA101, 0xA101, 0xA111, 0xA111, 0},
    {"Other1", 1, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0},
    {"Other101", 101, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0},
    {"Other255", 255, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0},
    {"BareWarningBit", 0x0100, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0},
    {"WarningBitsOverAbsent", 0x0342, 0xA200, 0xA000, 0xA007, 0xA007, 0xA011, 0xA011, 0},
    {"WarningBitsOverMute", 0x1044, 0xA204, 0xA004, 0xA008, 0xA008, 0xA012, 0xA012, 5},
};

// NoltLibraryTest supplies traces_ and Nolt(), which the checks read to see which lines a
// conversion wrote.
class ConversionTableTest : public cstest::NoltLibraryTest, public ::testing::WithParamInterface<ConversionRow> {};

// The buffer holds the fixed text plus any int; the expected line must match byte for byte,
// including the non-ASCII byte.
std::string InvalidCpsLine(int number)
{
    char line[80];
    std::snprintf(line, sizeof line, "Erreur CPS invalide (NOLT_WAR_CPS_INVALIDE) N\xB0%d", number);
    return line;
}

// The CPS warning-mode call comes last, after traces_.Clear(), so every line left in Nolt() comes
// from that single call and not from the five calls before it.
TEST_P(ConversionTableTest, EachColumnGivesItsCode)
{
    const ConversionRow& row = GetParam();
    EXPECT_EQ(usConvCRBRM_CRNOLT(row.code, 1, kConvCarteCps, 0), row.cpsError) << "CPS, error mode";
    EXPECT_EQ(usConvCRBRM_CRNOLT(row.code, 1, kConvCarteOrvane, 0), row.orvaneError) << "Orvane, mode 0";
    EXPECT_EQ(usConvCRBRM_CRNOLT(row.code, 1, kConvCarteOrvane, 1), row.orvaneWarning) << "Orvane, mode 1";
    EXPECT_EQ(usConvCRBRM_CRNOLT(row.code, 1, kConvCarteInconnue, 0), row.unknownError) << "unknown, mode 0";
    EXPECT_EQ(usConvCRBRM_CRNOLT(row.code, 1, kConvCarteInconnue, 1), row.unknownWarning) << "unknown, mode 1";
    // Only rows 144 and 160 map the unknown kind in mode 1 to 0xA204. In those rows that call is
    // the one that writes the line, because the unknown kind follows the CPS there.
    if (row.unknownWarning == 0xA204) {
        EXPECT_EQ(Nolt(), std::vector<std::string>{InvalidCpsLine(row.invalidCpsNumber)})
            << "a card not yet known follows the CPS warning mode";
    } else if (row.code != 176) {
        EXPECT_TRUE(Nolt().empty()) << "no line in error mode or for the Orvane card";
    }
    traces_.Clear();

    EXPECT_EQ(usConvCRBRM_CRNOLT(row.code, 1, kConvCarteCps, 1), row.cpsWarning) << "CPS, warning mode";
    if (row.invalidCpsNumber != 0) {
        EXPECT_EQ(Nolt(), std::vector<std::string>{InvalidCpsLine(row.invalidCpsNumber)});
    } else if (row.code != 176) {
        EXPECT_TRUE(Nolt().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ConversionTableTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// TerminalWhoseStateFailed leaves the reader module holding a detail for a real terminal number,
// which a 192 needs before it can be resolved.
class ConversionTest : public cstest::NoltLibraryTest {
protected:
    // A manager terminal whose last state query failed with the module's detail 0x0042.
    uint16_t TerminalWhoseStateFailed()
    {
        sim::torvex::AddResource({.alias = "CPS1", .name = "CPS1", .typeCanal = 1});
        uint16_t num = 0;
        EXPECT_EQ(L_Init("CPS1", 1, 10, 0, &num), 0);
        // OuvrirSession is forced to answer 0x0042, so the following L_Etat fails with 192 and the
        // module keeps 0x0042 as that terminal's detail.
        sim::torvex::ForceCodes(sim::torvex::EntryPoint::OuvrirSession, {0x0042});
        uint8_t state = 0;
        EXPECT_EQ(L_Etat(num, &state), 192);
        return num;
    }
};

TEST_F(ConversionTest, ZeroIsSuccessWhateverTheKindAndMode)
{
    // Kind 9 and mode 9 match no column, yet 0 still gives 0, so success is returned before the
    // kind and mode are checked.
    EXPECT_EQ(usConvCRBRM_CRNOLT(0, 1, 9, 9), 0);
}

TEST_F(ConversionTest, NoPcscLibraryTracesItsLine)
{
    // The terminal number 0 is not used for 176, which converts and traces on its own.
    EXPECT_EQ(usConvCRBRM_CRNOLT(176, 0, kConvCarteInconnue, 0), 0xA021);
    EXPECT_EQ(Nolt(), std::vector<std::string>{"La librairie PC/SC n est pas installee"});
}

TEST_F(ConversionTest, AnUnknownKindGivesTheCodeBackInTheRowsThatDependOnIt)
{
    // Kinds 3 and 7 are unknown. Rows whose answer depends on the kind (66, 181, and 0x0144 with
    // low byte 68) give the input back unchanged, warning bits included, while rows with one
    // answer for every kind still convert.
    EXPECT_EQ(usConvCRBRM_CRNOLT(66, 1, 3, 0), 66);
    EXPECT_EQ(usConvCRBRM_CRNOLT(0x0144, 1, 7, 1), 0x0144) << "warning bits kept";
    EXPECT_EQ(usConvCRBRM_CRNOLT(181, 1, 3, 0), 181);
    EXPECT_EQ(usConvCRBRM_CRNOLT(65, 1, 3, 0), 0xA00D) << "one answer for every kind";
    EXPECT_EQ(usConvCRBRM_CRNOLT(5, 1, 3, 0), 0xA00E);
}

TEST_F(ConversionTest, ABadWarningModeIsAnInternalErrorInTheCpsColumnsOnly)
{
    // Mode 2 is neither 0 nor 1. It gives 0xA00E wherever the CPS mode decides the result, but
    // Orvane ignores the mode, 65 is the same in every column, and none of these calls writes a
    // line.
    EXPECT_EQ(usConvCRBRM_CRNOLT(66, 1, kConvCarteCps, 2), 0xA00E);
    EXPECT_EQ(usConvCRBRM_CRNOLT(68, 1, kConvCarteCps, 2), 0xA00E);
    EXPECT_EQ(usConvCRBRM_CRNOLT(181, 1, kConvCarteCps, 2), 0xA00E);
    EXPECT_EQ(usConvCRBRM_CRNOLT(144, 1, kConvCarteInconnue, 2), 0xA00E) << "kind 2 follows the CPS there";
    EXPECT_EQ(usConvCRBRM_CRNOLT(66, 1, kConvCarteOrvane, 2), 0xA007);
    EXPECT_EQ(usConvCRBRM_CRNOLT(144, 1, kConvCarteOrvane, 2), 0xA008);
    EXPECT_EQ(usConvCRBRM_CRNOLT(65, 1, kConvCarteCps, 2), 0xA00D);
    EXPECT_TRUE(Nolt().empty());
}

TEST_F(ConversionTest, ModuleErrorGivesTheReaderModulesDetail)
{
    const uint16_t num = TerminalWhoseStateFailed();
    traces_.Clear();

    // The detail is returned without a second conversion. Converted again, its low byte 66 would
    // have given an absent-card code instead.
    EXPECT_EQ(usConvCRBRM_CRNOLT(192, num, kConvCarteCps, 0), 0x0042) << "passed on as it is";
    EXPECT_EQ(Nolt(), (std::vector<std::string>{"API = GEST_RecupErreur start ... ",
                                                "API = GEST_RecupErreur end ... code retour : 0x0"}));
}

TEST_F(ConversionTest, ModuleErrorWithoutADetailIsAnInternalError)
{
    // Terminal 3 was never started, so GEST_RecupErreur fails with 0x60 and there is no detail to
    // return.
    EXPECT_EQ(usConvCRBRM_CRNOLT(192, 3, kConvCarteOrvane, 0), 0xA00E);
    EXPECT_TRUE(Contains(Nolt(), "API = GEST_RecupErreur end ... code retour : 0x60"));
}

// A detail already reset by a later successful call never turns the failure into a
// success.
TEST_F(ConversionTest, ModuleErrorWhoseDetailWasResetIsAnInternalError)
{
    const uint16_t num = TerminalWhoseStateFailed();
    uint8_t state = 0;
    ASSERT_EQ(L_Etat(num, &state), 0) << "a success resets the detail";
    // Every kind is checked because a zero detail returned as it is would look like a success in
    // each of them.
    for (uint16_t kind : {kConvCarteCps, kConvCarteOrvane, kConvCarteInconnue})
        EXPECT_EQ(usConvCRBRM_CRNOLT(192, num, kind, 0), 0xA00E) << kind;
}

} // namespace

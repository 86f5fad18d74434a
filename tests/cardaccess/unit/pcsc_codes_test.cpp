// PC/SC and system codes → module codes → CodeRetourBrimsel, with the detail kept for
// GEST_RecupErreur.
#include <gtest/gtest.h>

#include "cardaccess/api/brimsel.h"
#include "cardaccess/core/atr_patterns.h"
#include "cardaccess/core/globals.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/pcsc/pcsc_codes.h"
#include "cardaccess/pcsc/pcsc_per_reader.h"
#include "tests/cardaccess/support/trace_capture.h"

namespace {

// Each row drives three conversions. A raw code becomes a module code in plain mode and in
// tolerant mode, then the plain module code becomes a CodeRetourBrimsel. A tolerant value of 0
// means the tolerant mode treats that code as success: 0x80100015 gives 0x900E plain but 0
// tolerant. System codes such as 122, 1112, 22 and 2 share the module codes of PC/SC codes. An
// unlisted code such as 12345 ends at 0x9007.
TEST(PcscCodes, ConversionTable)
{
    struct Case {
        uint32_t code;
        uint16_t plain, tolerant;
        // Checked against usConvErreurPCSC of the plain column, not of the raw code. In this table
        // the module code 0x9006 gives 181 and every other non-zero module code gives 192.
        CodeRetourBrimsel brimsel; // of the plain code
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {0x80100001, 0x9008, 0x9008, 192},
        {0x80100016, 0x9008, 0x9008, 192},
        {0x80100007, 0x9002, 0x9002, 192},
        {0x8010000A, 0x9002, 0x9002, 192},
        {0x80100008, 0x9003, 0x9003, 192},
        {122, 0x9003, 0x9003, 192},
        {0x80100009, 0x9006, 0x9006, 181},
        {0x8010002E, 0x9006, 0x9006, 181},
        {0x8010000B, 0x9009, 0x9009, 192},
        {0x8010000C, 0x900C, 0x900C, 192},
        {1112, 0x900C, 0x900C, 192},
        {1785, 0x900E, 0x900E, 192},
        {0x8010000F, 0x900A, 0x900A, 192},
        {0x80100011, 0x900B, 0x900B, 192},
        {0x80100013, 0x9004, 0x9004, 192},
        {0x80100015, 0x900E, 0, 192},
        {0x80100066, 0x900E, 0, 192},
        {0x80100017, 0x9005, 0x9005, 192},
        {0x8010001D, 0x9001, 0x9001, 192},
        {0x8010001E, 0x9001, 0x9001, 192},
        {0x80100067, 0x900D, 0, 192},
        {0x80100068, 0x900D, 0, 192},
        {0x80100069, 0x900D, 0, 192},
        {22, 0x900D, 0x900D, 192},
        {2, 0x9201, 0x9201, 192},
        {16, 0x9202, 0x9202, 192},
        {1024, 0x9207, 0x9207, 192},
        {32780, 0x9208, 0x9208, 192},
        {0x80100022, 0x9007, 0x9007, 192},
        {0x8010001F, 0x9007, 0x9007, 192},
        {12345, 0x9007, 0x9007, 192},
    };
    for (const Case& c : cases) {
        // The unsigned table value is cast to LONG so the converter receives it as the PC/SC layer
        // would pass it.
        const LONG code = static_cast<LONG>(c.code);
        EXPECT_EQ(usPCSC_ConvCode(code, false), c.plain) << std::hex << c.code;
        EXPECT_EQ(usPCSC_ConvCode(code, true), c.tolerant) << std::hex << c.code;
        EXPECT_EQ(usConvErreurPCSC(0, c.plain), c.brimsel) << std::hex << c.code;
    }
    // These module codes are outside the table: 0x9100, 0x9102 and 0x9103 give 65, but 0x9101
    // gives 181. So the 0x91xx range is not mapped as one block.
    EXPECT_EQ(usConvErreurPCSC(0, 0x9100), 65);
    EXPECT_EQ(usConvErreurPCSC(0, 0x9102), 65);
    EXPECT_EQ(usConvErreurPCSC(0, 0x9103), 65);
    EXPECT_EQ(usConvErreurPCSC(0, 0x9101), 181);
}

TEST(PcscCodes, PcscLiteCodesAreComparedAsUnsigned32Bits)
{
    // pcsc-lite's LONG is 64 bits: the code arrives as a positive long.
    const LONG code = 0x80100066L;
    // Guards the premise. With a 32-bit LONG this value would be negative, and the test would no
    // longer prove the unsigned comparison.
    EXPECT_GT(code, 0);
    EXPECT_EQ(usPCSC_ConvCode(code, false), 0x900E);
}

TEST(PcscCodes, ConversionTracesTheTextThenTheResult)
{
    catest::TraceCapture traces;
    // Drops anything traced before, so the expected list holds only these three conversions.
    traces.Clear();
    usPCSC_ConvCode(0x80100066, false);
    usPCSC_ConvCode(0x12345678, true);
    usPCSC_ConvCode(1785, true);
    // Each conversion traces a detail line prefixed (W), (D) or (S), then the conversion line.
    // Codes print as eight upper-case hex digits followed by H, so 1785 shows as 000006F9H. The
    // literals are split after each hex escape so the next letter is not read as another hex
    // digit.
    EXPECT_EQ(traces.Messages("BRIMPCSC"),
              (std::vector<std::string>{"\t(W)Carte muette", "\tConversion du code 80100066H en 900EH",
                                        "\t(D)Erreur non r\xE9pertori\xE9"
                                        "e : 12345678H",
                                        "\tConversion du code 12345678H en 9007H",
                                        "\t(S)M\xE9"
                                        "dia non-reconnu (erreur syst\xE8me)",
                                        "\tConversion du code 000006F9H en 900EH"}));
}

// Each predicate takes a pointer and a length and returns 1 or 0. The negative cases check three
// things: one family's ATR is not taken for another, a length too short for the bytes the pattern
// inspects gives 0, and a null pointer gives 0.
TEST(AtrPatterns, FamiliesAndShortAtrs)
{
    const uint8_t orvane1[] = {0x3F, 0x65, 0x25, 0x00, 0x2C, 0x09, 0x69, 0x90, 0x00};
    const uint8_t orvane2[] = {0x3B, 0x8F, 0x80, 0x01, 0x00, 0x00, 0x09, 0xEA, 0x90, 0x00};
    const uint8_t cps[] = {0x3B, 0xAC, 0x00, 0x40, 0x2A, 0x00, 0x12, 0x25, 0x00,
                           0x64, 0x80, 0x00, 0x01, 0x10, 0x00, 0x90, 0x00};
    EXPECT_EQ(EstAtrOrvane1(orvane1, sizeof orvane1), 1);
    EXPECT_EQ(EstAtrOrvane2(orvane2, sizeof orvane2), 1);
    EXPECT_EQ(EstAtrCps(cps, sizeof cps), 1);
    EXPECT_EQ(EstAtrCps(orvane1, sizeof orvane1), 0);
    EXPECT_EQ(EstAtrOrvane1(cps, sizeof cps), 0);
    EXPECT_EQ(EstAtrCps(cps, 14), 0) << "too short to hold byte 14";
    // Dropping the last of the 10 bytes is enough to fail the match.
    EXPECT_EQ(EstAtrOrvane2(orvane2, 9), 0);
    EXPECT_EQ(EstAtrOrvane1(nullptr, 9), 0);
}

} // namespace

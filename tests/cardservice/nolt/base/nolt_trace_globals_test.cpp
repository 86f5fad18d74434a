// The "NOLT" trace lines (priorities, entry and exit markers, Latin-1 bytes) and the
// layer's globals (defaults, application name).
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "cardservice/nolt/base/nolt_globals.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "tests/cardservice/support/nolt_trace_capture.h"

namespace {

// Every expected line is the priority label padded to nine characters ("DEBUG" plus four spaces,
// "INFO" plus five), then "NOLT" and the text; NoltEntree and NoltSortie write at DEBUG and append
// " => IN" and " <= OUT".
TEST(NoltTraceTest, LinesGoToCategoryNoltAtTheirPriorityWithTheirMarkers)
{
    cstest::NoltTraceCapture capture;
    NoltEntree("[%s]", "InitNolt");
    // The literal is split after "\xE9" because a hex escape would otherwise also take the
    // following 'b' as a hex digit; the Latin-1 byte must reach the line unchanged.
    NoltDebug("D\xE9"
              "but d\xE9tection automatique ...");
    NoltInfo("NOLT Version = %s", kVersionNolt);
    NoltWarn("PKCS11 non trouve");
    // %08X pads 0xA0 to eight upper-case digits, giving "000000A0" in the expected ERROR line.
    NoltErreur("Erreur 0x%08X retournee par C_Login", 0xA0u);
    // The expected list has no line for this call, so a line at TRACE priority must not be
    // captured.
    NoltTrace(LOG4C_PRIORITY_TRACE, "never written");
    NoltSortie("[%s]", "InitNolt");
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                   "DEBUG    NOLT [InitNolt] => IN",
                                   "DEBUG    NOLT D\xE9"
                                   "but d\xE9tection automatique ...",
                                   "INFO     NOLT NOLT Version = 5.04.02",
                                   "WARN     NOLT PKCS11 non trouve",
                                   "ERROR    NOLT Erreur 0x000000A0 retournee par C_Login",
                                   "DEBUG    NOLT [InitNolt] <= OUT",
                               }));
}

TEST(NoltGlobalsTest, DefaultsAreTheLayersBeforeAnyStart)
{
    // Each field is first moved away from its default, so the checks below pass only if
    // NoltGlobalesParDefaut resets every one of them.
    g_nolt.initialise = 1;
    g_nolt.TempoExclu = 5;
    g_nolt.RepetitionExclu = 0;
    g_nolt.repertoireTraces = "/tmp";
    g_nolt.nomLibPkcs11 = "module";
    NoltGlobalesParDefaut();
    EXPECT_EQ(g_nolt.initialise, 0);
    EXPECT_EQ(g_nolt.TempoExclu, 100);
    EXPECT_EQ(g_nolt.RepetitionExclu, 10);
    EXPECT_FALSE(g_nolt.repertoireTraces.has_value());
    EXPECT_FALSE(g_nolt.nomLibPkcs11.has_value());
    EXPECT_STREQ(g_nolt.nomApplication, "");
}

TEST(NoltGlobalsTest, ApplicationNameIsNoltAndFiveDigits)
{
    NoltConstruireNomApplication();
    const std::string name = g_nolt.nomApplication;
    // "NOLT" plus five digits is nine characters; the size is asserted first so substr(4) below
    // always holds the five characters to test.
    ASSERT_EQ(name.size(), 9u);
    EXPECT_EQ(name.substr(0, 4), "NOLT");
    // The cast to unsigned char is needed because std::isdigit is undefined for negative char
    // values such as Latin-1 bytes.
    for (char c : name.substr(4)) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << name;
    // Resets the globals so the built name does not carry over into later tests.
    NoltGlobalesParDefaut();
}

} // namespace

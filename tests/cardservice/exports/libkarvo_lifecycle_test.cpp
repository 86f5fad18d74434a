// LIBKARVO_Init and LIBKARVO_Terminer: the layer's start (with its retry without the
// PKCS#11 module), one context at a time, the argument checks and their lines.
#include "tests/cardservice/exports/exports_fixture.h"

#include <gmock/gmock.h>

namespace exportstest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Parametres = std::vector<std::pair<std::string, std::string>>;

using LifecycleTest = ExportsTest;

TEST_F(LifecycleTest, WithoutAModuleTheStartIsRetriedWithNoParametersAndSucceeds)
{
    // The fake layer answers the first start with 0xA013 and the retry with 0xA20E, one of the two
    // warnings Init accepts.
    libtest::S().init = {0xA013, 0xA20E};
    ASSERT_EQ(LIBKARVO_Init(&contexte_, 1, ChoisirCps, ChoisirOrvane, Tracer, "/etc/conf"), 0);
    ASSERT_NE(contexte_, nullptr);
    // The first start receives the cryptolib parameter plus the log4c_config path given to Init.
    // The retry receives an empty parameter list.
    EXPECT_THAT(libtest::S().parametresInit,
                ElementsAre(Parametres{{"initialisation cryptolib", ""}, {"log4c_config", "/etc/conf"}}, Parametres{}));
    // The failure line shows 0xA013 in decimal, 40979. No entry line for Init is expected, only
    // the exit line.
    EXPECT_THAT(TextesTraces(), ElementsAre("NOLT n'a pas reussi a trouver de crypto valide (NOLT_ERROR 40979)",
                                            "Reessaye sans crypto", "<== LIBKARVO_Init (0000)"));
    // Each recorded line keeps its priority and source. The test expects 700 and "LIBKARVO" for
    // the first one.
    EXPECT_EQ(lignes[0].priorite, 700);
    EXPECT_EQ(lignes[0].source, "LIBKARVO");
}

TEST_F(LifecycleTest, AStartAnswerOfSuccessOrAWarningIsAcceptedAtOnce)
{
    for (const int code : {0, 0xA20E, 0xA20F}) {
        SCOPED_TRACE(code);
        // Installing the fake again each round leaves only this start's parameters. A null
        // configuration path passes just the cryptolib parameter, and no retry follows.
        libtest::Installer();
        libtest::S().init = {code};
        LibKarvoContext* contexte = nullptr;
        ASSERT_EQ(LIBKARVO_Init(&contexte, 0, ChoisirCps, ChoisirOrvane, Tracer, nullptr), 0);
        EXPECT_THAT(libtest::S().parametresInit, ElementsAre(Parametres{{"initialisation cryptolib", ""}}));
        // Ending each context lets the next round start, since only one context may exist at a
        // time.
        EXPECT_EQ(LIBKARVO_Terminer(&contexte), 0);
    }
}

TEST_F(LifecycleTest, ASecondContextGetsFiveAndTheFirstKeepsWorking)
{
    Demarrer();
    LibKarvoContext* second = nullptr;
    // While a context exists, Init refuses with 5, leaves the out pointer null and writes "NOLT
    // non initialise" at priority 300.
    EXPECT_EQ(LIBKARVO_Init(&second, 0, ChoisirCps, ChoisirOrvane, Tracer, nullptr), 5);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(libtest::S().terminer, 0); // the layer the first context uses is left started
    EXPECT_THAT(TextesTraces(), ElementsAre("NOLT non initialise"));
    EXPECT_EQ(lignes[0].priorite, 300);
    const char* version = nullptr;
    // The first context still answers after the refused second start.
    EXPECT_EQ(LIBKARVO_GetLibkarvoVersion(contexte_, &version), 0);
}

TEST_F(LifecycleTest, AfterTheEndANewContextCanStart)
{
    Demarrer();
    ASSERT_EQ(LIBKARVO_Terminer(&contexte_), 0);
    EXPECT_EQ(contexte_, nullptr);
    // terminer counts the layer's end calls, so 1 means Terminer ended the layer exactly once.
    EXPECT_EQ(libtest::S().terminer, 1);
    EXPECT_EQ(LIBKARVO_Init(&contexte_, 0, ChoisirCps, ChoisirOrvane, Tracer, nullptr), 0);
}

TEST_F(LifecycleTest, AFailedStartEndsTheLayerOnlyWhenThisCallStartedIt)
{
    // A warning other than the two accepted ones: the layer is started, so it is ended.
    libtest::S().init = {0xA211};
    // 0xA211 is not one of the accepted warnings, so Init returns 5 and ends the layer once. The
    // next Init succeeds, showing no context was left behind.
    EXPECT_EQ(LIBKARVO_Init(&contexte_, 0, ChoisirCps, ChoisirOrvane, Tracer, nullptr), 5);
    EXPECT_EQ(libtest::S().terminer, 1);
    EXPECT_EQ(LIBKARVO_Init(&contexte_, 0, ChoisirCps, ChoisirOrvane, Tracer, nullptr), 0);
    ASSERT_EQ(LIBKARVO_Terminer(&contexte_), 0);

    // An error: nothing started, nothing ended; a retry only follows 0xA013.
    libtest::S().terminer = 0;
    libtest::S().parametresInit.clear();
    libtest::S().init = {0xA015};
    EXPECT_EQ(LIBKARVO_Init(&contexte_, 0, ChoisirCps, ChoisirOrvane, Tracer, nullptr), 5);
    EXPECT_EQ(libtest::S().terminer, 0);
    // A single recorded start proves no retry followed 0xA015.
    EXPECT_EQ(libtest::S().parametresInit.size(), 1u);
    EXPECT_EQ(contexte_, nullptr);

    // The retry's own failure.
    libtest::S().init = {0xA013, 0xA121};
    // The first start fails with 0xA013 and the retry with 0xA121. When the retry itself fails,
    // Init returns 5.
    EXPECT_EQ(LIBKARVO_Init(&contexte_, 0, ChoisirCps, ChoisirOrvane, Tracer, nullptr), 5);
}

TEST_F(LifecycleTest, AMissingCallBackGivesFourWithTheLineOnlyWhenATraceCallBackIsThere)
{
    contexte_ = nullptr;
    // Without a trace call-back there is nowhere to write, so no line is recorded. The check comes
    // before any layer start.
    EXPECT_EQ(LIBKARVO_Init(&contexte_, 0, nullptr, ChoisirOrvane, nullptr, nullptr), 4);
    EXPECT_EQ(contexte_, nullptr);
    EXPECT_THAT(lignes, IsEmpty());
    EXPECT_THAT(libtest::S().parametresInit, IsEmpty()); // the layer is not started

    // With the trace call-back present, a missing Orvane call-back gives the same 4 plus one line
    // at priority 300.
    EXPECT_EQ(LIBKARVO_Init(&contexte_, 0, ChoisirCps, nullptr, Tracer, nullptr), 4);
    EXPECT_THAT(TextesTraces(), ElementsAre("Fonctions callbacks non valides"));
    EXPECT_EQ(lignes[0].priorite, 300);
}

TEST_F(LifecycleTest, AnAddressHoldingAContextOrNoAddressGivesThree)
{
    Demarrer();
    LibKarvoContext* const avant = contexte_;
    // A non-null *contexte gives 3 and leaves the pointer as it was. The entry and exit lines are
    // still written.
    EXPECT_EQ(LIBKARVO_Init(&contexte_, 0, ChoisirCps, ChoisirOrvane, Tracer, nullptr), 3);
    EXPECT_EQ(contexte_, avant);
    EXPECT_THAT(TextesTraces(), ElementsAre("==> LIBKARVO_Init", "<== LIBKARVO_Init (0003)"));
    lignes.clear();
    // A null address gives 3 with no line. The single start recorded is still the one from
    // Demarrer.
    EXPECT_EQ(LIBKARVO_Init(nullptr, 0, ChoisirCps, ChoisirOrvane, Tracer, nullptr), 3);
    EXPECT_THAT(lignes, IsEmpty());
    EXPECT_EQ(libtest::S().parametresInit.size(), 1u);
}

TEST_F(LifecycleTest, TerminerChecksItsArgumentsAndWritesNoExitLine)
{
    // A null address gives 3 and the address of a null context gives 2. Neither ends the layer.
    EXPECT_EQ(LIBKARVO_Terminer(nullptr), 3);
    LibKarvoContext* vide = nullptr;
    EXPECT_EQ(LIBKARVO_Terminer(&vide), 2);
    EXPECT_EQ(libtest::S().terminer, 0);
    Demarrer();
    EXPECT_EQ(LIBKARVO_Terminer(&contexte_), 0);
    EXPECT_EQ(contexte_, nullptr);
    // Terminer writes its entry line and the lines of clearResourceTorvex, but no exit line of its
    // own.
    EXPECT_THAT(TextesTraces(),
                ElementsAre("==> LIBKARVO_Terminer", "==> clearResourceTorvex", "<== clearResourceTorvex"));
}

} // namespace
} // namespace exportstest

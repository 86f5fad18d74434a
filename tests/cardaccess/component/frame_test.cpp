// The library frame: reader numbers, trace lines, start and end of the library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/crypto.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardaccess/api/brimsel.h"
#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/library/config_services.h"
#include "tests/cardaccess/support/trace_capture.h"

using catest::BasicLine;
using catest::ReaderColumn;
using ::testing::ElementsAre;

namespace {

// Registers `count` readers of no module, as a reader module's registration does.
void RegisterBareReaders(int count)
{
    // Each registration grows the tables at the current counter and then increments it. After
    // FinBrimsel the counter is 1, so the first reader gets number 1. ASSERT here returns only
    // from this helper, not from the test.
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(GrowPerReaderTables(G_usCompteurLecteurs));
        ++G_usCompteurLecteurs;
    }
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FinBrimsel();
        // The services in place are saved and restored in TearDown, so doubles installed by a test
        // do not outlive it.
        previous_ = DefinirServicesConfigBrimsel(ServicesConfigBrimsel{});
    }
    void TearDown() override
    {
        FinBrimsel();
        DefinirServicesConfigBrimsel(previous_);
    }
    catest::TraceCapture traces_;
    ServicesConfigBrimsel previous_;
};

TEST_F(FrameTest, ReaderNumberCheckComparesWithTheCounterFirst)
{
    struct Case {
        int registered;
        uint16_t num;
        CodeRetourBrimsel expected;
    };
    // Registering 2 readers leaves the counter at 3. Numbers 1 and 2 pass, while 3 and 0xFFFF are
    // at or above the counter and give 96. Number 0 is below the counter, so it passes that
    // comparison and is refused with 101.
    const Case cases[] = {
        {0, 0, 101}, {0, 1, 96}, {0, 2, 96}, {2, 0, 101}, {2, 1, 0}, {2, 2, 0}, {2, 3, 96}, {2, 0xFFFF, 96},
    };
    for (const Case& c : cases) {
        FinBrimsel();
        RegisterBareReaders(c.registered);
        EXPECT_EQ(usVerifNumLecteur(c.num), c.expected) << "readers " << c.registered << ", num " << c.num;
    }
}

TEST_F(FrameTest, LibraryTraceLinesCarryTheReaderColumnAndResult)
{
    traces_.Clear();
    // Levels 700 and 500 both appear as DEBUG, 300 as ERROR, 400 as WARN and 600 as INFO; 800
    // writes nothing. The reader number is right-aligned in two columns after a tab. Exit lines
    // print the result as four hex digits.
    TraceEntreeBrimsel(1, 700, "API = L_On");
    TraceSortieBrimsel(1, 700, 0x0123, "L_On");
    TraceSortieBrimsel(12, 700, 0, "L_Off");
    TraceSortieBrimselSansCode(3, 700, "fin");
    TraceBrimsel(0, 300, "erreur");
    TraceBrimsel(0, 400, "avertissement");
    TraceBrimsel(0, 600, "info");
    TraceBrimsel(0, 800, "jamais");
    TraceBrimsel(0, 500, "notice devient debug");
    EXPECT_THAT(traces_.Lines(), ElementsAre(BasicLine("DEBUG", "BRIMSEL", "\t 1\tAPI = L_On", " => IN"),
                                             BasicLine("DEBUG", "BRIMSEL", "\t 1\tL_On (ret = 0x0123)", " <= OUT"),
                                             BasicLine("DEBUG", "BRIMSEL", "\t12\tL_Off (ret = 0x0000)", " <= OUT"),
                                             BasicLine("DEBUG", "BRIMSEL", "\t 3\tfin", " <= OUT"),
                                             BasicLine("ERROR", "BRIMSEL", "\t 0\terreur"),
                                             BasicLine("WARN", "BRIMSEL", "\t 0\tavertissement"),
                                             BasicLine("INFO", "BRIMSEL", "\t 0\tinfo"),
                                             BasicLine("DEBUG", "BRIMSEL", "\t 0\tnotice devient debug")));
}

TEST_F(FrameTest, AtrDumpGoesToThePcscCategory)
{
    traces_.Clear();
    const uint8_t atr[] = {0x3B, 0x2C, 0x00, 0xFF};
    // Two lines are written to the PCSC category: the length in decimal, then each byte as a space
    // and two uppercase hex digits.
    TraceAtr(atr, sizeof atr);
    EXPECT_THAT(traces_.Lines(), ElementsAre(BasicLine("DEBUG", "BRIMPCSC", "\t\tLongueur ATR = 4"),
                                             BasicLine("DEBUG", "BRIMPCSC", "\t\tATR =  3B 2C 00 FF")));
}

TEST_F(FrameTest, ConfigBrimselWithoutDirectoryStartsOnceThenAnswers3)
{
    uint16_t detail = 0x7777;
    // With no directory, the start succeeds in mode 1. It names the application "BRM" followed by
    // five digits.
    EXPECT_EQ(ConfigBrimsel(&detail, nullptr), 0);
    EXPECT_EQ(detail, 0);
    EXPECT_EQ(G_Brimsel.modeConfiguration, 1);
    const std::string name = G_Brimsel.nomApplication;
    ASSERT_EQ(name.size(), 8u);
    EXPECT_EQ(name.substr(0, 3), "BRM");
    EXPECT_EQ(name.find_first_not_of("0123456789", 3), std::string::npos);

    detail = 0x7777;
    // A second start is refused with 3 and the detail left unwritten. The name and mode are kept,
    // yet the start counter reaches 2, so the refused call is counted too.
    EXPECT_EQ(ConfigBrimsel(&detail, "/ailleurs"), 3);
    EXPECT_EQ(detail, 0x7777) << "a refused start writes no detail";
    EXPECT_EQ(G_Brimsel.modeConfiguration, 1);
    EXPECT_EQ(std::string(G_Brimsel.nomApplication), name);
    EXPECT_EQ(G_Brimsel.compteurDemarrages, 2);
    EXPECT_TRUE(catest::ContainsInOrder(
        traces_.Messages("BRIMSEL"),
        {ReaderColumn(0, "BRIMSEL Version = 5.25.02"), ReaderColumn(0, "API = ConfigBRIMSEL"),
         ReaderColumn(0, "Erreur dans la phase d'initialisation (ConfigBRIMSEL ne peut \xEAtre appel\xE9 "
                         "qu'une seule fois)")}));
}

TEST_F(FrameTest, ConfigBrimselTracesTheVersionsOfItsParts)
{
    uint16_t detail = 0;
    traces_.Clear();
    ASSERT_EQ(ConfigBrimsel(&detail, nullptr), 0);
    const std::vector<std::string> lines = traces_.Lines();
    EXPECT_TRUE(
        catest::ContainsInOrder(lines, {BasicLine("DEBUG", "BRIMSEL", ReaderColumn(0, "API = ConfigBRIMSEL")),
                                        BasicLine("INFO", "BRIMSEL", ReaderColumn(0, "BRIMSEL Version = 5.25.02")),
                                        BasicLine("INFO", "BRIMSEL", ReaderColumn(0, "LIB")),
                                        BasicLine("INFO", "BRIMSEL", ReaderColumn(0, "LOG4C Version = 3.01.03")),
                                        BasicLine("INFO", "BRIMSEL", ReaderColumn(0, OpenSSL_version(OPENSSL_VERSION))),
                                        BasicLine("INFO", "BRIMSEL", ReaderColumn(0, "utilCarte Version = 2.00.23")),
                                        BasicLine("DEBUG", "BRIMPCSC", ">GetSystemVersion")}));
    bool systemLine = false;
    for (const std::string& line : lines)
        systemLine |= line.rfind(BasicLine("DEBUG", "BRIMPCSC", "Syst\xE8me Windows NT "), 0) == 0;
    EXPECT_TRUE(systemLine);
    // The line saying there is no configuration file is the last one traced.
    EXPECT_EQ(lines.back(),
              BasicLine("DEBUG", "BRIMSEL", ReaderColumn(0, "Initialisation sans fichier de configuration.")));
}

// ----- ConfigBrimsel with a configuration directory, over doubles of its services -----

struct ConfiguredReaders {
    // A nonzero fileResult makes the file read fail with fileDetail as its detail. Otherwise,
    // readers is handed back as the parsed sections.
    uint16_t fileResult = 0;
    uint16_t fileDetail = 0;
    std::vector<ConfigurationLecteur> readers;
    // Results are indexed by call order; calls past the end of the list succeed.
    std::vector<CodeRetourBrimsel> initResults; // one per L_Init call, 0 when exhausted
    uint16_t moduleDetail = 0;
    struct Call {
        std::string name;
        uint16_t coupler, tempo, repetitions;
    };
    std::vector<Call> calls;
};
ConfiguredReaders* g_config = nullptr;

// The path is ignored. Readers are copied only on success, and the detail is written only on
// failure.
uint16_t FakeLectureFichier(const char*, std::vector<ConfigurationLecteur>* readers, uint16_t* detail)
{
    if (g_config->fileResult != 0) {
        *detail = g_config->fileDetail;
        return g_config->fileResult;
    }
    *readers = g_config->readers;
    return 0;
}

// Each call is recorded and numbered one past its index, so the first registered reader gets 1.
CodeRetourBrimsel FakeInitLecteur(const char* name, uint16_t coupler, uint16_t tempo, uint16_t repetitions,
                                  uint16_t* num)
{
    const size_t call = g_config->calls.size();
    g_config->calls.push_back({name, coupler, tempo, repetitions});
    *num = static_cast<uint16_t>(call + 1);
    return call < g_config->initResults.size() ? g_config->initResults[call] : 0;
}

// Always succeeds, handing moduleDetail back as the detail of the last module error.
CodeRetourBrimsel FakeRecupErreur(uint16_t, uint16_t* detail)
{
    *detail = g_config->moduleDetail;
    return 0;
}

class ConfigBrimselFileTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        g_config = &config_;
        // Installed after FrameTest::SetUp has saved the previous services, so the base TearDown
        // restores them.
        DefinirServicesConfigBrimsel({FakeLectureFichier, FakeInitLecteur, FakeRecupErreur});
    }
    void TearDown() override
    {
        g_config = nullptr;
        FrameTest::TearDown();
    }
    // A missing name or coupler stands for an absent key in a section. Tempo and repetitions stay
    // text, so the parsing under test sees them raw.
    static ConfigurationLecteur Reader(std::optional<std::string> name, std::optional<std::string> coupler,
                                       std::string tempo, std::string repetitions)
    {
        return {std::move(name), std::move(coupler), std::move(tempo), std::move(repetitions)};
    }
    ConfiguredReaders config_;
};

TEST_F(ConfigBrimselFileTest, MissingFileAnswers2WithDetail1AndAllowsARerun)
{
    config_.fileResult = 2;
    config_.fileDetail = 1;
    uint16_t detail = 0;
    // A failed file read returns its result and detail without counting a start. This is why a
    // second ConfigBrimsel may still run.
    EXPECT_EQ(ConfigBrimsel(&detail, "/cfg/"), 2);
    EXPECT_EQ(detail, 1);
    EXPECT_EQ(G_Brimsel.compteurDemarrages, 0);

    config_.fileResult = 0;
    config_.readers = {Reader(std::nullopt, std::nullopt, "100", "3")};
    EXPECT_EQ(ConfigBrimsel(&detail, "/cfg/"), 0);
    EXPECT_EQ(detail, 0);
    EXPECT_EQ(G_Brimsel.modeConfiguration, 2);
    EXPECT_EQ(G_Brimsel.compteurDemarrages, 1);
    ASSERT_EQ(config_.calls.size(), 1u);
    EXPECT_EQ(config_.calls[0].name, "") << "a section without a name registers the next PC/SC reader";
}

TEST_F(ConfigBrimselFileTest, RangeErrorsStopWithTheirDetail)
{
    struct Case {
        std::string tempo, repetitions;
        CodeRetourBrimsel result;
        uint16_t detail;
        uint16_t registeredTempo; // when registered
    };
    const Case cases[] = {
        {"1000", "3", 1, 5, 0}, {"999", "99", 0, 0, 999}, {"100", "100", 1, 6, 0},
        {"0", "3", 1, 5, 0},    {"0", "0", 0, 0, 0},      {" +12abc", "2", 0, 0, 12},
        {"abc", "0", 0, 0, 0},  {"66536", "1", 1, 5, 0},  {"65537", "1", 0, 0, 1}, // cut to 16 bits
    };
    for (const Case& c : cases) {
        // Each case starts from the loaded state, since a successful start would refuse the next
        // one with 3.
        FinBrimsel();
        config_.calls.clear();
        config_.readers = {Reader("LECTEUR", "1", c.tempo, c.repetitions)};
        uint16_t detail = 0x7777;
        EXPECT_EQ(ConfigBrimsel(&detail, "/cfg/"), c.result) << c.tempo << "/" << c.repetitions;
        EXPECT_EQ(detail, c.detail) << c.tempo << "/" << c.repetitions;
        if (c.result != 0) {
            EXPECT_TRUE(config_.calls.empty());
            EXPECT_EQ(G_Brimsel.compteurDemarrages, 0);
        } else {
            ASSERT_EQ(config_.calls.size(), 1u);
            EXPECT_EQ(config_.calls[0].tempo, c.registeredTempo);
        }
    }
}

TEST_F(ConfigBrimselFileTest, UnknownReaderAndManagerDetail176CountAsSuccess)
{
    config_.readers = {Reader("A", "5", "100", "3"), Reader("B", std::nullopt, "100", "3"),
                       Reader("C", "7", "100", "3")};
    // Results 181 and 192, with a manager detail of 176, do not stop the loop. A section with no
    // coupler reuses the previous section's coupler.
    config_.initResults = {181, 192, 0};
    config_.moduleDetail = 176;
    uint16_t detail = 0;
    EXPECT_EQ(ConfigBrimsel(&detail, "/cfg/"), 0);
    ASSERT_EQ(config_.calls.size(), 3u);
    EXPECT_EQ(config_.calls[0].coupler, 5);
    EXPECT_EQ(config_.calls[1].coupler, 5) << "a section without coupler takes the previous one";
    EXPECT_EQ(config_.calls[2].coupler, 7);
    EXPECT_EQ(G_Brimsel.compteurDemarrages, 1);
}

TEST_F(ConfigBrimselFileTest, AModuleErrorStopsAtThatReaderWithoutCountingTheStart)
{
    config_.readers = {Reader("A", "1", "100", "3"), Reader("B", "1", "100", "3"), Reader("C", "1", "100", "3")};
    config_.initResults = {0, 192, 0};
    // 192 with any other detail stops at reader B, leaving C unregistered and the start uncounted.
    config_.moduleDetail = 0x9009;
    uint16_t detail = 0;
    EXPECT_EQ(ConfigBrimsel(&detail, "/cfg/"), 192);
    EXPECT_EQ(config_.calls.size(), 2u);
    EXPECT_EQ(G_Brimsel.compteurDemarrages, 0);
}

// ----- ConfigTraceBrimsel and FinBrimsel -----

TEST_F(FrameTest, ConfigTraceBrimselKeepsAtMost259Characters)
{
    const std::string longDirectory(300, 'd');
    EXPECT_EQ(ConfigTraceBrimsel(longDirectory.c_str()), 0);
    // A 300-character directory is cut to its first 259 characters. An empty string keeps the
    // current directory, and null clears it.
    EXPECT_EQ(std::string(G_Brimsel.repertoireTrace), longDirectory.substr(0, 259));

    EXPECT_EQ(ConfigTraceBrimsel(""), 0);
    EXPECT_EQ(std::string(G_Brimsel.repertoireTrace), longDirectory.substr(0, 259)) << "\"\" keeps the directory";

    EXPECT_EQ(ConfigTraceBrimsel(nullptr), 0);
    EXPECT_EQ(std::string(G_Brimsel.repertoireTrace), "") << "none forgets it";
}

TEST_F(FrameTest, FinBrimselReturnsToTheLoadedStateAndKeepsTheTraceDirectory)
{
    uint16_t detail = 0;
    ASSERT_EQ(ConfigBrimsel(&detail, nullptr), 0);
    RegisterBareReaders(2);
    G_Brimsel.initialise = 1;
    G_Brimsel.modeAcces = 2;
    // Resetting puts the counter back to 1 and empties the tables. modeAcces becomes 1, the last
    // manager error becomes 0xFFFF, and the name is cleared. The trace directory set by the
    // capture survives.
    EXPECT_EQ(FinBrimsel(), 0);
    EXPECT_EQ(G_usCompteurLecteurs, 1);
    EXPECT_EQ(NombreEntreesLecteurs(), 0u);
    EXPECT_EQ(G_Brimsel.initialise, 0);
    EXPECT_EQ(G_Brimsel.modeConfiguration, 0);
    EXPECT_EQ(G_Brimsel.compteurDemarrages, 0);
    EXPECT_EQ(G_Brimsel.modeAcces, 1);
    EXPECT_EQ(G_Brimsel.derniereErreurGestionnaire, 0xFFFF);
    EXPECT_STREQ(G_Brimsel.nomApplication, "");
    EXPECT_EQ(std::string(G_Brimsel.repertoireTrace), traces_.Directory());
    EXPECT_EQ(usVerifNumLecteur(1), 96);
    RegisterBareReaders(1);
    EXPECT_EQ(usVerifNumLecteur(1), 0) << "the next registration gets number 1 again";
}

TEST_F(FrameTest, ConfigBrimselKeepsReadersRegisteredBeforeIt)
{
    RegisterBareReaders(2);
    uint16_t detail = 0;
    ASSERT_EQ(ConfigBrimsel(&detail, nullptr), 0);
    // Two earlier registrations leave the counter at 3, and a start without a directory does not
    // reset it.
    EXPECT_EQ(G_usCompteurLecteurs, 3) << "numbers 1 and 2 stay taken";
}

} // namespace

// The virtual Orvane card's files: the lookup of "CarteVirtuelle.ini", the
// configuration file and the card file parser, over files in a temporary folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardservice/nolt/orvane/carte_virtuelle.h"
#include "tests/cardservice/support/nolt_trace_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using cstest::Contains;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// Tests how the virtual Orvane card is found and read, in three steps called in this order.
// initCarteVirtuelle finds CarteVirtuelle.ini and the configuration path. lireConfCarteVirtuelle
// turns the configuration into the card file's path. lireFichierCarteVirtuelle parses the card
// file into the global g_carteVirtuelle's nature and serial. The fixture points CORDALIS_SETTINGS,
// ALLUSERSPROFILE and USERPROFILE at temporary folders and forgets the global state around each
// test. AnalyserCarteVirtuelle and NumeroSerieVirtuel20 are tested directly; Octets builds their
// byte input from integers, since many of the bytes are not printable.
std::string Octets(std::initializer_list<int> octets)
{
    std::string s;
    for (int o : octets) s += static_cast<char>(o);
    return s;
}

// The sample card: nature 'T', serial "00000000001234567890".
const std::string kCarteExemple = Octets({0x00, 0x65, 0x17, 0x01, 0x54, 0x14}) + "00000000001234567890" + "\n";

// Each folder member is declared before the ScopedEnv that takes its path, because members are
// built in declaration order.
class CarteVirtuelleTest : public ::testing::Test {
protected:
    // Starts as a workstation, so the all-users folder postes_ is searched; a test can rewrite
    // settings.ini to change this.
    CarteVirtuelleTest()
        : settingsEnv_("CORDALIS_SETTINGS", settingsDir_.Write("settings.ini", "[util]\nSystemKind=workstation\n")),
          allUsers_("ALLUSERSPROFILE", postes_.path()), userProfile_("USERPROFILE", serveur_.path())
    {
        // g_carteVirtuelle outlives each test, so it is cleared both here and in the destructor.
        NoltOublierCarteVirtuelle();
    }
    ~CarteVirtuelleTest() override { NoltOublierCarteVirtuelle(); }

    // The sample set of files under `racine`, with the card file's bytes.
    void EcrireExemple(const TempDir& racine, const std::string& carte = kCarteExemple)
    {
        // Only CarteVirtuelle.ini goes under racine. The configuration file and the card file
        // always go under postes_, which is the folder the %ALLUSERSPROFILE% paths name.
        racine.Write("cordalis/commun/CarteVirtuelle.ini",
                     "[CONFIGURATION]\nFichierDeConfiguration=%ALLUSERSPROFILE%/cordalis/commun/testplm.ini\n");
        // numerofichierorvane=2 selects nomfichierorvane2, so the card path becomes
        // cartes/carte2.bin under RepertoireTravail.
        EcrireConfiguration("[testplm]\nnumerofichierorvane=2\nnomfichierorvane1=carte1.bin\n"
                            "nomfichierorvane2=carte2.bin\n[COMMUN]\n"
                            "RepertoireTravail=%ALLUSERSPROFILE%/cordalis/commun/cartes\n");
        postes_.Write("cordalis/commun/cartes/carte2.bin", carte);
    }
    void EcrireConfiguration(const std::string& texte) { postes_.Write("cordalis/commun/testplm.ini", texte); }

    std::vector<std::string> Nolt() const { return traces_.Messages("NOLT"); }

    TempDir settingsDir_;
    ScopedEnv settingsEnv_;
    TempDir postes_;
    TempDir serveur_;
    ScopedEnv allUsers_;
    ScopedEnv userProfile_;
    cstest::NoltTraceCapture traces_;
};

// The sample set: the mode is active and the card file gives 'T' and its serial.
TEST_F(CarteVirtuelleTest, SampleSetGivesTestNatureAndSerial)
{
    EcrireExemple(postes_);
    ASSERT_EQ(initCarteVirtuelle(), 0);
    ASSERT_TRUE(CarteVirtuelleActive());
    // The %ALLUSERSPROFILE% in CarteVirtuelle.ini is replaced by the path of postes_.
    EXPECT_EQ(*g_carteVirtuelle.fichierConfiguration, postes_.path() + "/cordalis/commun/testplm.ini");
    ASSERT_EQ(lireConfCarteVirtuelle(), 0);
    EXPECT_EQ(*g_carteVirtuelle.fichierCarte, postes_.path() + "/cordalis/commun/cartes/carte2.bin");
    ASSERT_EQ(lireFichierCarteVirtuelle(), 0);
    EXPECT_EQ(g_carteVirtuelle.nature, 'T');
    EXPECT_EQ(*g_carteVirtuelle.numeroSerie, "00000000001234567890");
    EXPECT_TRUE(Contains(Nolt(), "Nom du fichier de carte virtuelle : carte2.bin"));
    // The size 23 is the sample's length byte 0x17: the tag, nature and size bytes plus the
    // 20-character serial.
    EXPECT_TRUE(Contains(Nolt(), "le groupe 101 est de taille 23"));
}

// Without "CarteVirtuelle.ini" the mode is inactive and the start is a plain success.
TEST_F(CarteVirtuelleTest, MissingFileLeavesModeInactive)
{
    EXPECT_EQ(initCarteVirtuelle(), 0);
    EXPECT_FALSE(CarteVirtuelleActive());
    // With the mode off, reading the configuration gives only the warning.
    EXPECT_EQ(lireConfCarteVirtuelle(), NOLT_WAR_CARTE_VIRTUELLE);
}

// A server system looks in the user's profile, not the all-users folder.
TEST_F(CarteVirtuelleTest, ServerLooksInUserProfile)
{
    EcrireExemple(postes_);
    // The next init reads settings.ini again, and as a server it ignores the file under postes_.
    settingsDir_.Write("settings.ini", "[util]\nSystemKind=server\n");
    EXPECT_EQ(initCarteVirtuelle(), 0);
    EXPECT_FALSE(CarteVirtuelleActive());
    serveur_.Write("cordalis/commun/CarteVirtuelle.ini", "[CONFIGURATION]\nFichierDeConfiguration=/x/conf.ini\n");
    EXPECT_EQ(initCarteVirtuelle(), 0);
    // A path with no variable in it is kept as written.
    EXPECT_EQ(*g_carteVirtuelle.fichierConfiguration, "/x/conf.ini");
}

// "CarteVirtuelle.ini" without a usable path: the warning, and the mode stays off.
TEST_F(CarteVirtuelleTest, UnusableCarteVirtuelleIniIsAWarning)
{
    // Three failing cases: the key is missing, the key is empty, or the path is 261 characters
    // long ("/" plus 260).
    for (const std::string& texte :
         {std::string("[CONFIGURATION]\n"), std::string("[CONFIGURATION]\nFichierDeConfiguration=\n"),
          "[CONFIGURATION]\nFichierDeConfiguration=/" + std::string(260, 'a') + "\n"}) {
        SCOPED_TRACE(texte.substr(0, 60));
        postes_.Write("cordalis/commun/CarteVirtuelle.ini", texte);
        // Clears earlier lines, so Contains sees only this attempt's traces.
        traces_.Clear();
        EXPECT_EQ(initCarteVirtuelle(), NOLT_WAR_CARTE_VIRTUELLE);
        EXPECT_FALSE(CarteVirtuelleActive());
        EXPECT_TRUE(Contains(Nolt(), "Le fichier de configuration CarteVirtuelle.ini est incorrect"));
    }
    // 260 characters are still accepted.
    postes_.Write("cordalis/commun/CarteVirtuelle.ini",
                  "[CONFIGURATION]\nFichierDeConfiguration=/" + std::string(259, 'a') + "\n");
    // A path of exactly 260 characters ("/" plus 259) is accepted, so 260 is the longest path that
    // works.
    EXPECT_EQ(initCarteVirtuelle(), 0);
    EXPECT_TRUE(CarteVirtuelleActive());
}

// The configuration file's faults: each one forgets the card file's path.
TEST_F(CarteVirtuelleTest, ConfigurationFileFaults)
{
    struct Cas {
        const char* nom;
        std::string texte;
        std::string trace;
    };
    const std::string repertoire = "[COMMUN]\nRepertoireTravail=/tmp/cartes\n";
    // The first literal of each message stops after "r\xE9", because a hex escape takes every hex
    // digit that follows it and the next letter, c, is one.
    const std::vector<Cas> cas = {
        {"no number", "[testplm]\nnomfichierorvane2=c.bin\n" + repertoire,
         "Erreur lors de la r\xE9"
         "cup\xE9ration de l'information contenu par la cl\xE9 numerofichierorvane dans la section testplm"},
        {"no name for the number", "[testplm]\nnumerofichierorvane=2\nnomfichierorvane1=c.bin\n" + repertoire,
         "Erreur lors de la r\xE9"
         "cup\xE9ration de l'information contenu par la cl\xE9 nomfichierorvane2 dans la section testplm"},
        {"no folder", "[testplm]\nnumerofichierorvane=2\nnomfichierorvane2=c.bin\n",
         "Erreur lors de la r\xE9"
         "cup\xE9ration de l'information contenu par la cl\xE9 RepertoireTravail dans la section COMMUN"},
        {"folder over 260",
         "[testplm]\nnumerofichierorvane=2\nnomfichierorvane2=c.bin\n[COMMUN]\nRepertoireTravail=/" +
             std::string(260, 'r') + "\n",
         "Erreur lors de la r\xE9"
         "cup\xE9ration de l'information contenu par la cl\xE9 RepertoireTravail dans la section COMMUN"},
    };
    EcrireExemple(postes_);
    ASSERT_EQ(initCarteVirtuelle(), 0);
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // Each case starts from a working configuration, so fichierCarte holds a path that the
        // faulty file must then clear.
        ASSERT_EQ(lireConfCarteVirtuelle(), 0);
        EcrireConfiguration(c.texte);
        traces_.Clear();
        EXPECT_EQ(lireConfCarteVirtuelle(), NOLT_WAR_CARTE_VIRTUELLE);
        EXPECT_FALSE(g_carteVirtuelle.fichierCarte.has_value());
        EXPECT_TRUE(Contains(Nolt(), c.trace));
        // Restores the sample files, so the next case's first read succeeds.
        EcrireExemple(postes_);
    }
    // A configuration file that does not open.
    postes_.Write("cordalis/commun/CarteVirtuelle.ini",
                  "[CONFIGURATION]\nFichierDeConfiguration=/nonexistent/conf.ini\n");
    // init reads only CarteVirtuelle.ini, so a path to a missing configuration file still starts
    // the mode; the failure shows up in the next step.
    ASSERT_EQ(initCarteVirtuelle(), 0);
    EXPECT_EQ(lireConfCarteVirtuelle(), NOLT_WAR_CARTE_VIRTUELLE);
    EXPECT_TRUE(Contains(Nolt(), "Impossible d ouvrir le fichier /nonexistent/conf.ini"));
}

// The card file parser over the variants of the format.
TEST(AnalyseCarteVirtuelle, Variants)
{
    struct Cas {
        const char* nom;
        std::string octets;
        NOLT_ERROR code;
        char nature;
        std::string serie;
    };
    const std::string vingt = "00000000001234567890";
    const std::string vingtCinq = "ABCDE12345678901234567890";
    // A length byte below 0x80 is the short form, and 0 and 0x80 are refused. 0x81 takes the next
    // byte, for example 0x81 0x17 for 23, while 0x82 followed by one byte is refused. 0x1C is 28 =
    // 3 + 25 for the 25-character serial. Parsing stops at the first line that gives data.
    const std::vector<Cas> cas = {
        {"sample", kCarteExemple, 0, 'T', vingt},
        {"no final line feed", kCarteExemple.substr(0, kCarteExemple.size() - 1), 0, 'T', vingt},
        {"long-form length", Octets({0x00, 0x65, 0x81, 0x17, 0x01, 0x54, 0x14}) + vingt + "\n", 0, 'T', vingt},
        {"short serial", Octets({0x00, 0x65, 0x06, 0x01, 0x54, 0x03}) + "123\n", 0, 'T', "123"},
        {"25 characters", Octets({0x00, 0x65, 0x1C, 0x01, 0x54, 0x19}) + vingtCinq + "\n", 0, 'T', vingtCinq},
        {"skipped first line", Octets({0x00, 0x65, 0x02, 0x0A}) + kCarteExemple, 0, 'T', vingt},
        {"nature R is read as it is", Octets({0x00, 0x65, 0x06, 0x01, 0x52, 0x03}) + "123\n", 0, 'R', "123"},
        {"only skipped lines", Octets({0x00, 0x65, 0x03, 0x0A}), 0, ' ', ""},
        {"group 102", Octets({0x00, 0x66, 0x17, 0x01, 0x54, 0x14}) + vingt + "\n", NOLT_WAR_CARTE_VIRTUELLE, ' ', ""},
        {"length 0", Octets({0x00, 0x65, 0x00, 0x01, 0x54, 0x14}) + vingt + "\n", NOLT_WAR_CARTE_VIRTUELLE, ' ', ""},
        {"length 0x80", Octets({0x00, 0x65, 0x80, 0x01, 0x54, 0x14}) + vingt + "\n", NOLT_WAR_CARTE_VIRTUELLE, ' ', ""},
        {"length byte closes the file", Octets({0x00, 0x65, 0x17}), NOLT_WAR_CARTE_VIRTUELLE, ' ', ""},
        {"line ends before the length", Octets({0x00, 0x65, 0x0A}), NOLT_WAR_CARTE_VIRTUELLE, ' ', ""},
        {"long length past the line", Octets({0x00, 0x65, 0x82, 0x17}), NOLT_WAR_CARTE_VIRTUELLE, ' ', ""},
        {"tag 02", Octets({0x00, 0x65, 0x17, 0x02, 0x54, 0x14}) + vingt + "\n", NOLT_WAR_CARTE_VIRTUELLE, ' ', ""},
        {"serial past the line", Octets({0x00, 0x65, 0x17, 0x01, 0x54, 0x30}) + vingt + "\n", NOLT_WAR_CARTE_VIRTUELLE,
         ' ', ""},
        {"serial cut by a line feed", Octets({0x00, 0x65, 0x17, 0x01, 0x54, 0x14}) + "0000000000\n1234567890\n",
         NOLT_WAR_CARTE_VIRTUELLE, ' ', ""},
        {"fields cut after the tag", Octets({0x00, 0x65, 0x17, 0x01}), NOLT_WAR_CARTE_VIRTUELLE, ' ', ""},
        {"empty first line", "\n" + kCarteExemple, NOLT_WAR_CARTE_VIRTUELLE, ' ', ""},
        {"a bad line after a good one is not read", kCarteExemple + Octets({0x00, 0x66}), 0, 'T', vingt},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // The outputs start as '?' and "old", so each row proves that the parser writes both,
        // setting them to ' ' and an empty string when nothing is read.
        char nature = '?';
        std::string serie = "old";
        EXPECT_EQ(AnalyserCarteVirtuelle(reinterpret_cast<const std::uint8_t*>(c.octets.data()), c.octets.size(),
                                         &nature, &serie),
                  c.code);
        EXPECT_EQ(nature, c.nature);
        EXPECT_EQ(serie, c.serie);
    }
}

TEST(AnalyseCarteVirtuelle, SerialMadeTwentyCharacters)
{
    // Shorter serials are left-padded with '0' to 20 characters, longer ones keep their last 20,
    // and an empty one becomes 20 zeros.
    EXPECT_EQ(NumeroSerieVirtuel20("123"), "00000000000000000123");
    EXPECT_EQ(NumeroSerieVirtuel20("ABCDE12345678901234567890"), "12345678901234567890");
    EXPECT_EQ(NumeroSerieVirtuel20(""), "00000000000000000000");
}

// The card file's read: reset on every call, so a broken file never keeps the last
// call's values; an empty file is refused.
TEST_F(CarteVirtuelleTest, CardFileReadResetsEachTime)
{
    EcrireExemple(postes_);
    ASSERT_EQ(initCarteVirtuelle(), 0);
    ASSERT_EQ(lireConfCarteVirtuelle(), 0);
    ASSERT_EQ(lireFichierCarteVirtuelle(), 0);
    ASSERT_EQ(g_carteVirtuelle.nature, 'T');

    // A group-102 line makes the read fail, and the nature and serial from the last good read must
    // not remain.
    postes_.Write("cordalis/commun/cartes/carte2.bin", Octets({0x00, 0x66, 0x03, 0x01, 0x54, 0x00}));
    traces_.Clear();
    EXPECT_EQ(lireFichierCarteVirtuelle(), NOLT_WAR_CARTE_VIRTUELLE);
    EXPECT_EQ(g_carteVirtuelle.nature, ' ');
    EXPECT_FALSE(g_carteVirtuelle.numeroSerie.has_value());
    EXPECT_TRUE(Contains(Nolt(), "Erreur lors de la recuperation du groupe des donnees de la carte virtuelle"));

    postes_.Write("cordalis/commun/cartes/carte2.bin", "");
    EXPECT_EQ(lireFichierCarteVirtuelle(), NOLT_WAR_CARTE_VIRTUELLE);
    EXPECT_TRUE(Contains(Nolt(), "Impossible d'ouvrir le fichier de carte virtuelle ou fichier vide"));

    // A file one byte larger than kTailleFichierCarteVirtuelleMax is refused too.
    postes_.Write("cordalis/commun/cartes/carte2.bin", std::string(kTailleFichierCarteVirtuelleMax + 1, 'x'));
    EXPECT_EQ(lireFichierCarteVirtuelle(), NOLT_WAR_CARTE_VIRTUELLE);

    // Forgetting clears both the active mode and the nature, and the fixture relies on this around
    // each test.
    NoltOublierCarteVirtuelle();
    EXPECT_FALSE(CarteVirtuelleActive());
    EXPECT_EQ(g_carteVirtuelle.nature, ' ');
}

} // namespace

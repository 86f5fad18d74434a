// The Orvane presence check with the virtual card: a test card in the reader answers
// with the virtual card's serial number; anything else falls back to the real card
// with the warning 0xA20F.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/orvane/carte_virtuelle.h"
#include "cardservice/nolt/orvane/presence_orvane_interface.h"
#include "tests/cardservice/support/nolt_fixture.h"
#include "tests/sim/pcsc/fake_pcsc.h"
#include "tests/support/temp_dir.h"

namespace cstest {
namespace {

// Runs the Orvane presence check once for each row of kCas against a fake PC/SC reader. The
// virtual card files are written under a temporary ALLUSERSPROFILE only in rows that use the
// virtual mode. Each row gives the card image, the virtual card file's bytes and the caller's
// serial. It then gives the code, the state byte and the serial text the check must leave, and the
// nature warning line that must be traced, if any. The fixture forgets the global virtual card
// before and after each row, and each row runs initCarteVirtuelle before the check.
constexpr const char* kLecteur = "Lecteur Orvane";

// Builds one card file line: two group bytes, then one length byte counting the tag, the nature
// byte, the size byte and the serial, then a line feed. For example, Carte('T', "123") gives 00 65
// 06 01 'T' 03, then "123" and "\n", where 6 is 3 + 3.
std::string Carte(char nature, const std::string& serie)
{
    std::string s = {0x00, 0x65, static_cast<char>(3 + serie.size()), 0x01, nature, static_cast<char>(serie.size())};
    return s + serie + "\n";
}

// In the rows, a caller serial equal to the virtual serial padded to 20 gives state 1. A different
// serial gives 2 and the text is left as it was. An empty serial gives 0 and is filled in. An
// empty reader gives 3, and an invalidated card gives 0xFF.
struct CasPresence {
    const char* nom;
    const char* fixture; // null: an empty reader
    bool modeVirtuel;
    std::string fichierCarte; // the virtual card file's bytes
    const char* numSerie;     // the caller's text
    NOLT_ERROR code;
    std::uint8_t etat;
    const char* numSerieApres;
    const char* ligneNature = nullptr; // the WARN line of a nature that could not be read
};

const std::vector<CasPresence> kCas = {
    {"mode_inactif_carte_reelle", "orvane2-t.card", false, "", "", 0, 0, "00000000000000123456"},
    {"exemple_complet", "orvane2-t.card", true, Carte('T', "00000000001234567890"), "", 0, 0, "00000000001234567890"},
    {"serie_courte_meme_carte", "orvane2-t.card", true, Carte('T', "123"), "00000000000000000123", 0, 1,
     "00000000000000000123"},
    {"serie_courte_autre_carte", "orvane2-t.card", true, Carte('T', "123"), "124", 0, 2, "124"},
    {"serie_longue_ses_20_derniers", "orvane2-t.card", true, Carte('T', "ABCDE12345678901234567890"), "", 0, 0,
     "12345678901234567890"},
    {"carte_reelle_nature_R", "orvane2-r.card", true, Carte('T', "123"), "", NOLT_WAR_CARTE_VIRTUELLE, 0,
     "00001020304050607080"},
    {"fichier_nature_R", "orvane2-t.card", true, Carte('R', "123"), "", NOLT_WAR_CARTE_VIRTUELLE, 0,
     "00000000000000123456"},
    {"fichier_groupe_102", "orvane2-t.card", true, std::string{0x00, 0x66, 0x04, 0x01, 'T', 0x01, '1', '\n'}, "",
     NOLT_WAR_CARTE_VIRTUELLE, 0, "00000000000000123456"},
    {"lecteur_vide", nullptr, true, Carte('T', "123"), "", NOLT_ERR_ORV_ABS, 3, "",
     "Erreur durant la recuperation de la nature de la carte : 0xa007"},
    // A card whose nature cannot be read never keeps the real check from answering: the
    // same code and state as without the virtual card.
    {"carte_invalidee_mode_inactif", "orvane1-invalidated.card", false, "", "", NOLT_ERR_ORV_INVALIDE, 0xFF, ""},
    {"carte_invalidee_mode_virtuel", "orvane1-invalidated.card", true, Carte('T', "123"), "", NOLT_ERR_ORV_INVALIDE,
     0xFF, "", "Erreur durant la recuperation de la nature de la carte : 0xa012"},
};

class PresenceVirtuelle : public NoltLibraryTest, public ::testing::WithParamInterface<CasPresence> {
protected:
    // racine_ is declared before allUsers_, so it already exists when its path is put in
    // ALLUSERSPROFILE, and the %ALLUSERSPROFILE% in the written files resolves under it.
    PresenceVirtuelle() : allUsers_("ALLUSERSPROFILE", racine_.path()) {}

    void SetUp() override
    {
        NoltLibraryTest::SetUp();
        // The virtual card state is global, so without this a row could start in the previous
        // row's mode.
        NoltOublierCarteVirtuelle();
        fakepcsc::AddReader(kLecteur);
    }
    void TearDown() override
    {
        NoltOublierCarteVirtuelle();
        NoltLibraryTest::TearDown();
    }

    void EcrireExemple(const std::string& carte)
    {
        racine_.Write("cordalis/commun/CarteVirtuelle.ini",
                      "[CONFIGURATION]\nFichierDeConfiguration=%ALLUSERSPROFILE%/cordalis/commun/testplm.ini\n");
        // numerofichierorvane=2 picks the key nomfichierorvane2, so the card file that is read is
        // cartes/carte2.bin, which is written next.
        racine_.Write("cordalis/commun/testplm.ini", "[testplm]\nnumerofichierorvane=2\nnomfichierorvane1=carte1.bin\n"
                                                     "nomfichierorvane2=carte2.bin\n[COMMUN]\n"
                                                     "RepertoireTravail=%ALLUSERSPROFILE%/cordalis/commun/cartes\n");
        racine_.Write("cordalis/commun/cartes/carte2.bin", carte);
    }

    testsupport::TempDir racine_;
    testsupport::ScopedEnv allUsers_;
};

TEST_P(PresenceVirtuelle, AnswersFromTheVirtualOrTheRealCard)
{
    const CasPresence& c = GetParam();
    if (c.fixture != nullptr) fakepcsc::InsertCardImage(kLecteur, c.fixture);
    if (c.modeVirtuel) EcrireExemple(c.fichierCarte);
    ASSERT_EQ(initCarteVirtuelle(), 0);
    ASSERT_EQ(CarteVirtuelleActive(), c.modeVirtuel);

    // The check may overwrite the caller's text with the serial it found, so the text goes into a
    // writable 256-byte buffer.
    char numSerie[256] = {};
    std::strcpy(numSerie, c.numSerie);
    // 0x55 matches no row's expected state, so a check that never writes the state fails here.
    std::uint8_t etat = 0x55;
    EXPECT_EQ(ControlePresenceCarteOrvaneInterfaceNolt(kLecteur, numSerie, &etat), c.code);
    EXPECT_EQ(etat, c.etat);
    EXPECT_STREQ(numSerie, c.numSerieApres);
    EXPECT_EQ(NoltNombreHandles(), 0); // the nature item's block is released
    // Every failure in virtual mode, including a real card or a file of nature 'R', must trace the
    // switch to the normal check.
    if (c.modeVirtuel && c.code != 0) {
        EXPECT_TRUE(ContainsRun(Nolt(), {"Erreur durant le Controle presence carte orvane en mode carte virtuelle",
                                         "On bascule avec le Controle presence carte orvane en mode normal"}));
    }
    EXPECT_EQ(Contains(Nolt(), "Controle presence carte orvane en mode carte virtuelle"), c.modeVirtuel);
    bool ligneNature = false;
    // Only the empty-reader row and the virtual invalidated row expect this warning; the same
    // invalidated card with the mode off expects none.
    for (const std::string& ligne : traces_.Lines())
        if (ligne.find("Erreur durant la recuperation de la nature") != std::string::npos) {
            ligneNature = true;
            if (c.ligneNature != nullptr) {
                EXPECT_EQ(ligne, std::string("WARN     NOLT ") + c.ligneNature);
            }
        }
    EXPECT_EQ(ligneNature, c.ligneNature != nullptr);
}

// Each row's nom becomes its test name, so the names must stay distinct and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cas, PresenceVirtuelle, ::testing::ValuesIn(kCas),
                         [](const ::testing::TestParamInfo<CasPresence>& info) { return info.param.nom; });

} // namespace
} // namespace cstest

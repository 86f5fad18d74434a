// The presence of a real Orvane card in a reader, over simulated cards through the
// fake PC/SC.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "cardservice/nolt/orvane_data/presence_orvane.h"
#include "tests/cardservice/nolt/orvane_data/component/orvane_read_fixture.h"
#include "tests/cardservice/nolt/orvane_data/support/cartes_orvane.h"
#include "tests/sim/pcsc/fake_pcsc.h"

namespace cstest {
namespace {

// One presence check: the card image and its extra keys, the serial text passed in, and the code,
// state, buffer text and trace line the call should give.
struct CasPresence {
    const char* nom;
    const char* fixture; // null: an empty reader
    std::map<std::string, std::string> cles;
    const char* numSerie; // the caller's text
    NOLT_ERROR attendu;
    uint8_t etat;
    const char* numSerieApres; // the caller's buffer afterwards
    const char* traceEtat;
};

// Serials are compared and written as 20 characters padded on the left with '0', so 42066496
// answers 00000000000042066496 and the hex serial 01 23 45 67 89 AB CD EF becomes
// 00000123456789ABCDEF. An empty text takes the card's serial with state 0. A matching short or
// full text gives state 1 and is left as given, and a different one gives 2. An empty reader gives
// 3, and an invalidated card gives 0xFF with the buffer emptied.
const CasPresence kCas[] = {
    {"orvane1_texte_vide",
     "orvane1.card",
     {},
     "",
     0,
     0,
     "00000000000042066496",
     "num\xE9ro de s\xE9rie de la carte = 00000000000042066496"},
    {"orvane2_texte_vide",
     "orvane2-r.card",
     {},
     "",
     0,
     0,
     "00001020304050607080",
     "num\xE9ro de s\xE9rie de la carte = 00001020304050607080"},
    {"orvane2_chiffres_hexa",
     "orvane2-r.card",
     {{"serial", "01 23 45 67 89 AB CD EF"}},
     "",
     0,
     0,
     "00000123456789ABCDEF",
     "num\xE9ro de s\xE9rie de la carte = 00000123456789ABCDEF"},
    {"orvane1_meme_carte_texte_court",
     "orvane1.card",
     {},
     "42066496",
     0,
     1,
     "42066496",
     "pucEtatCarte = CARTE_PRESENTE_IDENTIQUE (0x01)"},
    {"orvane1_meme_carte_texte_complet",
     "orvane1.card",
     {},
     "00000000000042066496",
     0,
     1,
     "00000000000042066496",
     "pucEtatCarte = CARTE_PRESENTE_IDENTIQUE (0x01)"},
    {"orvane1_autre_carte",
     "orvane1.card",
     {},
     "42066497",
     0,
     2,
     "42066497",
     "pucEtatCarte = CARTE_PRESENTE_DIFFERENTE (0x02)"},
    // Texts that agree up to their first letter still name two cards.
    {"orvane2_autre_carte_meme_debut",
     "orvane2-r.card",
     {{"serial", "01 23 45 67 89 AB CD EF"}},
     "00000123456789ABCDEE",
     0,
     2,
     "00000123456789ABCDEE",
     "pucEtatCarte = CARTE_PRESENTE_DIFFERENTE (0x02)"},
    {"orvane2_meme_carte",
     "orvane2-r.card",
     {},
     "00001020304050607080",
     0,
     1,
     "00001020304050607080",
     "pucEtatCarte = CARTE_PRESENTE_IDENTIQUE (0x01)"},
    {"lecteur_vide", nullptr, {}, "42066496", NOLT_ERR_ORV_ABS, 3, "42066496", "pucEtatCarte = CARTE_ABSENTE (0x03)"},
    {"carte_invalidee",
     "orvane1-invalidated.card",
     {},
     "",
     NOLT_ERR_ORV_INVALIDE,
     0xFF,
     "",
     "pucEtatCarte = ETAT_CARTE_INCONNU (0xFF)"},
};

class PresenceOrvane : public OrvaneReadTest, public ::testing::WithParamInterface<CasPresence> {};

// Every card gets the same base zones and insured; only the image name and keys vary.
TEST_P(PresenceOrvane, GivesTheStateAndTheSerialText)
{
    const CasPresence& cas = GetParam();
    if (cas.fixture) {
        sim::OrvaneZones zones = ZonesCarte();
        zones.Beneficiary(0, Identite("PIERRE", "MARTIN", "19750512"));
        Insert(sim::OrvaneImage(cas.fixture, zones, cas.cles));
    }
    // The buffer starts as the caller's text, and etat starts at 0x55, a value no case expects, so
    // a missing write shows.
    char numSerie[kTailleTamponNumSerie] = {};
    std::strcpy(numSerie, cas.numSerie);
    uint8_t etat = 0x55;
    EXPECT_EQ(ControlePresenceCarteOrvaneNolt(kLecteurOrvane, numSerie, &etat), cas.attendu);
    EXPECT_EQ(etat, cas.etat);
    EXPECT_STREQ(numSerie, cas.numSerieApres);
    const std::vector<std::string> lignes = Nolt();
    // Whatever the outcome, the traces must name the state and begin with the IN line and end with
    // the OUT line.
    EXPECT_TRUE(Contains(lignes, cas.traceEtat));
    EXPECT_EQ(lignes.front(), "[ControlePresenceCarteOrvaneNolt] => IN");
    EXPECT_EQ(lignes.back(), "[ControlePresenceCarteOrvaneNolt] <= OUT");
    // The exclusivity release is checked only when a card was inserted; the empty-reader case does
    // not check it.
    if (cas.fixture) {
        EXPECT_TRUE(Contains(lignes, "Fin Exclu")) << "exclusivity is always released";
    }
}

INSTANTIATE_TEST_SUITE_P(Cas, PresenceOrvane, ::testing::ValuesIn(kCas),
                         [](const auto& info) { return std::string(info.param.nom); });

class PresenceAutres : public OrvaneReadTest {};

// A CPS in the reader gives NOLT_ERR_PAS_ORVANE, state ETAT_CARTE_INCONNU and an empty buffer.
TEST_F(PresenceAutres, ACpsInTheReaderIsNotAnOrvaneCard)
{
    fakepcsc::InsertCardImage(kLecteurOrvane, "cps-r.card");
    char numSerie[kTailleTamponNumSerie] = {};
    uint8_t etat = 0x55;
    EXPECT_EQ(ControlePresenceCarteOrvaneNolt(kLecteurOrvane, numSerie, &etat), NOLT_ERR_PAS_ORVANE);
    EXPECT_EQ(etat, ETAT_CARTE_INCONNU);
    EXPECT_STREQ(numSerie, "");
}

// After the first check the card is pulled: the next check finds no card.
TEST_F(PresenceAutres, ACardPulledBetweenTwoChecksIsAbsent)
{
    // The first check fills numSerie with this card's serial; after the pull, the same text meets
    // an empty reader.
    Insert(sim::OrvaneImage("orvane1.card", ZonesCarte()));
    char numSerie[kTailleTamponNumSerie] = {};
    uint8_t etat = 0x55;
    ASSERT_EQ(ControlePresenceCarteOrvaneNolt(kLecteurOrvane, numSerie, &etat), 0);
    fakepcsc::RemoveCard(kLecteurOrvane);
    etat = 0x55;
    EXPECT_EQ(ControlePresenceCarteOrvaneNolt(kLecteurOrvane, numSerie, &etat), NOLT_ERR_ORV_ABS);
    EXPECT_EQ(etat, CARTE_ABSENTE);
}

// Another card in the same reader between two checks is reported as another card.
TEST_F(PresenceAutres, AnotherCardBetweenTwoChecksIsDifferent)
{
    // Insert replaces the first card, so the serial stored by the first check no longer matches
    // the generation-2 card.
    Insert(sim::OrvaneImage("orvane1.card", ZonesCarte()));
    char numSerie[kTailleTamponNumSerie] = {};
    uint8_t etat = 0x55;
    ASSERT_EQ(ControlePresenceCarteOrvaneNolt(kLecteurOrvane, numSerie, &etat), 0);
    Insert(sim::OrvaneImage("orvane2-r.card", ZonesCarte()));
    EXPECT_EQ(ControlePresenceCarteOrvaneNolt(kLecteurOrvane, numSerie, &etat), 0);
    EXPECT_EQ(etat, CARTE_PRESENTE_DIFFERENTE);
}

// A null buffer or a null state is refused with NOLT_ERR_PARAM_NULL before exclusivity is taken:
// etat keeps 0x55 and no Fin Exclu trace appears.
TEST_F(PresenceAutres, MissingOutputsAreRefusedBeforeAnyCardWork)
{
    char numSerie[kTailleTamponNumSerie] = {};
    uint8_t etat = 0x55;
    EXPECT_EQ(ControlePresenceCarteOrvaneNolt(kLecteurOrvane, nullptr, &etat), NOLT_ERR_PARAM_NULL);
    EXPECT_EQ(ControlePresenceCarteOrvaneNolt(kLecteurOrvane, numSerie, nullptr), NOLT_ERR_PARAM_NULL);
    EXPECT_EQ(etat, 0x55);
    EXPECT_FALSE(Contains(Nolt(), "Fin Exclu"));
}

// Both texts are padded to 20 before the comparison, so "123" matches its zero-padded form, while
// the trailing '0' makes "1230" a different serial.
TEST(MemeNumeroSerie, ComparesTextsPaddedTo20)
{
    EXPECT_TRUE(MemeNumeroSerie("123", "00000000000000000123"));
    EXPECT_FALSE(MemeNumeroSerie("2147483648", "2147483647")) << "beyond 32 bits, still two cards";
    EXPECT_FALSE(MemeNumeroSerie("00000123456789ABCDEF", "00000123456789ABCDEE"));
    EXPECT_FALSE(MemeNumeroSerie("123", "1230"));
}

} // namespace
} // namespace cstest

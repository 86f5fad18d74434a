// The short form of the read (unprotected, with the physical-read message) and the
// cache access of ORV_AccesCarte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstring>
#include <optional>

#include "cardaccess/api/cartes_orvane.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/orvane_data/acces_carte.h"
#include "cardservice/nolt/orvane_data/lecture_orvane.h"
#include "tests/cardservice/nolt/orvane_data/component/orvane_read_fixture.h"
#include "tests/cardservice/nolt/orvane_data/support/cartes_orvane.h"
#include "tests/sim/pcsc/fake_pcsc.h"

// The load of a generation-2 card's cache answers the code a test sets, else the card
// access library's own answer (this program links with the load wrapped).
static std::optional<CodeRetourBrimsel> g_codeChargementV2;

extern "C" CodeRetourBrimsel __real_V2_MemFichierEFOrvane1(uint16_t num_lect) noexcept;

extern "C" CodeRetourBrimsel __wrap_V2_MemFichierEFOrvane1(uint16_t num_lect) noexcept
{
    return g_codeChargementV2 ? *g_codeChargementV2 : __real_V2_MemFichierEFOrvane1(num_lect);
}

namespace cstest {
namespace {

std::vector<int> Zones(const std::vector<ElementMessage>& elements)
{
    std::vector<int> zones;
    for (const ElementMessage& e : elements) zones.push_back(e.zone);
    return zones;
}

const ElementMessage* Premier(const std::vector<ElementMessage>& elements, int zone)
{
    for (const ElementMessage& e : elements)
        if (e.zone == zone) return &e;
    return nullptr;
}

class LectureCourte : public OrvaneReadTest {};

// An unprotected short read leaves the ETM zones out, shortens each identity to 64
// characters and appends every zone read, from the position the caller gave.
TEST_F(LectureCourte, BuildsTheMessageWithoutTheEtmData)
{
    Insert(sim::OrvaneImage("orvane1.card", CarteComplete()));
    ASSERT_EQ(Read(1, kSortieCourte), 0);
    const std::vector<ElementMessage> elements = ElementsMessage(message_.data(), 5, position_);
    EXPECT_EQ(Zones(elements),
              (std::vector<int>{51, 52, 53, 18, 0, 15, 13, 11, 2, 6, 7, 8, 3, 10, 12, 14, 16, 17, 2, 12, 2, 7}));
    EXPECT_EQ(Premier(elements, 51)->texte, "1000");
    EXPECT_EQ(Premier(elements, 52)->texte, "1010101010101010101010101010101010101010101010101010101"
                                            "3"
                                            "240115");
    EXPECT_EQ(Premier(elements, 53)->texte, "20991231"
                                            "1"
                                            "CARTE DE TEST           ");
    EXPECT_EQ(Premier(elements, 18)->texte, "ADM_X     ") << "the zone's own text, not the record field";
    EXPECT_EQ(Premier(elements, 0)->texte, "1750575123456"
                                           "01"
                                           "1"
                                           "751"
                                           "0123"
                                           "240101"
                                           "100000000000000000000000000000000000000000000000000000000001"
                                           "1"
                                           "A");
    EXPECT_EQ(Premier(elements, 2)->texte, "100000"
                                           "19750512"
                                           "10"
                                           "240101"
                                           "PIERRE         "
                                           " "
                                           "MARTIN                   "
                                           " ");
    EXPECT_EQ(Premier(elements, 6)->texte, "MARTIN                     ") << "27 characters of the record field";
    EXPECT_EQ(Premier(elements, 8)->texte, "12 RUE DES LILAS[BATIMENT C[[75011 PARIS[FRANCE_");
    EXPECT_EQ(message_[0], 0) << "nothing before the caller's position";

    EXPECT_STREQ(donnees_->codeEtm, "15") << "ETM left out";
    EXPECT_STREQ(donnees_->beneficiaires[0].codeEtmBeneficiaire, "15");
    EXPECT_EQ(donnees_->beneficiaires[0].dateIdentite2.jour, 63) << "not read";
    EXPECT_STREQ(donnees_->beneficiaires[0].etmComplementaire[0].code, "15");
    EXPECT_STREQ(donnees_->nomPatronymique, "MARTIN                     ") << "trimmed in the full form only";
    EXPECT_EQ(donnees_->nbBeneficiaires, 3);
}

// A message buffer too small for the zones fails the read instead of writing past it.
TEST_F(LectureCourte, AMessageBufferTooSmallFailsTheRead)
{
    Insert(sim::OrvaneImage("orvane1.card", CarteComplete()));
    Open();
    auto donnees = std::make_unique<DonneesCarteOrvane>();
    std::memset(donnees.get(), 0, sizeof *donnees);
    std::vector<uint8_t> petit(64, 0xEE);
    donnees->numLecteur = num_;
    donnees->messagePhysique = petit.data();
    donnees->capaciteMessagePhysique = 60;
    uint32_t position = 5;
    uint16_t type = 0;
    ASSERT_EQ(ORV_AccesCarte(num_, &type), 0);
    EXPECT_EQ(ORV_LectPhy(donnees.get(), kAujourdhui, 1, kSortieCourte, &position), NOLT_ERR_PARAM_LONGUEUR);
    EXPECT_LE(position, 60u);
    EXPECT_EQ(petit[60], 0xEE);
    NoltFinExclu(num_);
}

class AccesCarte : public OrvaneReadTest {};

TEST_F(AccesCarte, LoadsTheCacheOnceAndSaysSoNextTime)
{
    Insert(sim::OrvaneImage("orvane1.card", CarteComplete()));
    Open();
    uint16_t type = 0;
    EXPECT_EQ(ORV_AccesCarte(num_, &type), 0);
    EXPECT_EQ(type, kTypeOrvane1);
    traces_.Clear();
    EXPECT_EQ(ORV_AccesCarte(num_, &type), 0);
    const std::vector<std::string> lignes = Nolt();
    EXPECT_TRUE(ContainsInOrder(lignes, {"ORV_AccesCarte start lecteur " + std::to_string(num_) + "...",
                                         "ORV_TestCache start ...", "Carte de type Orvane 1", "Cache charg\xE9",
                                         "ORV_AccesCarte end ... code retour : 0x0"}));
    EXPECT_FALSE(Contains(lignes, "API = M_Mst start ... ")) << "a loaded cache needs no card start";
    NoltFinExclu(num_);
}

TEST_F(AccesCarte, AnInvalidatedCardIsRefused)
{
    Insert(sim::OrvaneImage("orvane1-invalidated.card", ZonesCarte()));
    Open();
    uint16_t type = 0;
    EXPECT_EQ(ORV_AccesCarte(num_, &type), NOLT_ERR_ORV_INVALIDE);
    EXPECT_TRUE(Contains(Nolt(), "Carte orvane invalide"));
    NoltFinExclu(num_);
}

// A test card (nature T) is loaded and read like any other.
TEST_F(AccesCarte, ATestCardOfGenerationTwoIsRead)
{
    sim::OrvaneZones zones = ZonesCarte();
    zones.Beneficiary(0, Identite("CAMILLE", "TESTEUR", "19900101"));
    Insert(sim::OrvaneImage("orvane2-t.card", zones));
    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(type_, kTypeOrvane2);
    EXPECT_STREQ(donnees_->beneficiaires[0].nom, "TESTEUR");
}

// A card gone before the access fails its card start: that code is passed on for the
// layer above to convert (an absent card).
TEST_F(AccesCarte, ACardPulledBeforeTheAccessGivesTheCardStartsCode)
{
    Insert(sim::OrvaneImage("orvane1.card", CarteComplete()));
    Open();
    fakepcsc::RemoveCard(kLecteurOrvane);
    uint16_t type = 0;
    EXPECT_EQ(ORV_AccesCarte(num_, &type), BRIM_ERR_CARTE_ABSENTE);
    NoltFinExclu(num_);
}

struct CasChargement {
    const char* nom;
    CodeRetourBrimsel code; // answered by the cache load
    NOLT_ERROR attendu;
};

class AccesCarteChargement : public AccesCarte, public testing::WithParamInterface<CasChargement> {
protected:
    void TearDown() override
    {
        g_codeChargementV2.reset();
        AccesCarte::TearDown();
    }
};

// A card gone during the cache load is judged by the load's error byte whatever warning
// bits ride on it: the card was torn out. Any other card code is passed on.
TEST_P(AccesCarteChargement, UneCarteArracheePendantLeChargement)
{
    const CasChargement& c = GetParam();
    Insert(sim::OrvaneImage("orvane2-r.card", CarteComplete()));
    Open();
    g_codeChargementV2 = c.code;
    uint16_t type = 0;
    EXPECT_EQ(ORV_AccesCarte(num_, &type), c.attendu);
    EXPECT_EQ(type, kTypeOrvane2);
    EXPECT_EQ(Contains(Nolt(), "Carte orvane arrach\xE9"
                               "e"),
              c.attendu == NOLT_ERR_ORV_ARRACHEE);
    NoltFinExclu(num_);
}

INSTANTIATE_TEST_SUITE_P(Codes, AccesCarteChargement,
                         testing::Values(CasChargement{"Absente", 0x0042, NOLT_ERR_ORV_ARRACHEE},
                                         CasChargement{"AbsenteAvecDrapeauxInfoGen", 0x1042, NOLT_ERR_ORV_ARRACHEE},
                                         CasChargement{"AbsenteMarqueTestEtInvalidee", 0x2842, NOLT_ERR_ORV_ARRACHEE},
                                         CasChargement{"MuetteAvecDrapeauxInfoGen", 0x1044, 0x1044}),
                         [](const testing::TestParamInfo<CasChargement>& info) { return std::string(info.param.nom); });

} // namespace
} // namespace cstest

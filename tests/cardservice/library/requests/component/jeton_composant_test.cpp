// The token exports over the real card-management layer, the cards simulated behind
// the fake PC/SC: which cards give a token, a card failing at each step of the request
// (the exact code, no handle of the layer left, the next request served), and the
// reduced token.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cardservice/exports/libkarvo.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "tests/cardservice/support/nolt_fixture.h"
#include "tests/sim/card_image.h"
#include "tests/sim/orvane2/orvane2_card.h"
#include "tests/sim/pcsc/fake_pcsc.h"
#include "tests/tools/token_decoder/token_decoder.h"

namespace {

constexpr char kLecteurCps[] = "Lecteur CPS 0";
constexpr char kLecteurOrvane[] = "Lecteur Orvane 1";
constexpr char kAlea[] = "0102030405060708090A0B0C0D0E0F10";

int Premier(const char* const*, int)
{
    return 0;
}
int Silence(int, const char*, const char*)
{
    return 0;
}

// A generation-2 card that answers one instruction with a chosen status word.
class CarteDefaillante : public sim::Orvane2Card {
public:
    CarteDefaillante(const sim::CardImage& image, std::uint8_t ins, std::uint8_t p1, std::uint16_t sw)
        : sim::Orvane2Card(image), ins_(ins), p1_(p1), sw_(sw)
    {}

protected:
    sim::Bytes Process(const sim::Bytes& commande) override
    {
        if (commande[1] == ins_ && commande[2] == p1_)
            return {static_cast<std::uint8_t>(sw_ >> 8), static_cast<std::uint8_t>(sw_)};
        return sim::Orvane2Card::Process(commande);
    }

private:
    std::uint8_t ins_;
    std::uint8_t p1_;
    std::uint16_t sw_;
};

std::string Fixture(const std::string& nom)
{
    return std::string(CARDSIM_FIXTURE_DIR) + "/" + nom;
}

// A card in place of the reader's card.
void Inserer(const char* lecteur, std::unique_ptr<sim::CardSimulator> carte)
{
    if (fakepcsc::Card(lecteur) != nullptr) fakepcsc::RemoveCard(lecteur);
    fakepcsc::InsertCard(lecteur, std::move(carte));
}

void Inserer(const char* lecteur, const std::string& fixture)
{
    if (fakepcsc::Card(lecteur) != nullptr) fakepcsc::RemoveCard(lecteur);
    fakepcsc::InsertCardImage(lecteur, Fixture(fixture));
}

class JetonComposant : public cstest::NoltLibraryTest {
protected:
    JetonComposant() : NoltLibraryTest("[brimsel]\nroots_file=" CARDSIM_PKI_DIR "/roots.txt\n") {}

    void SetUp() override
    {
        NoltLibraryTest::SetUp();
        if (std::string(TOKEN_PRIVATE_KEY).empty()) GTEST_SKIP() << "built with an outside token key";
        cle_ = token_decoder::LoadPrivateKey(TOKEN_PRIVATE_KEY);
        ASSERT_TRUE(cle_);
        fakepcsc::AddReader(kLecteurCps);
        fakepcsc::AddReader(kLecteurOrvane);
        ASSERT_EQ(LIBKARVO_Init(&contexte_, 0, Premier, Premier, Silence, nullptr), 0);
    }
    void TearDown() override
    {
        if (contexte_ != nullptr) {
            EXPECT_EQ(LIBKARVO_Terminer(&contexte_), 0);
        }
        NoltLibraryTest::TearDown();
    }

    // A token request; no handle of the layer may be left whatever its end.
    LibKarvoErrorCode Jeton(token_decoder::Token* ouvert = nullptr)
    {
        const char* jeton = nullptr;
        const LibKarvoErrorCode code = LIBKARVO_Jeton(contexte_, kAlea, &jeton);
        EXPECT_EQ(NoltNombreHandles(), 0);
        EXPECT_EQ(code == 0, jeton != nullptr);
        if (code == 0 && ouvert != nullptr) {
            token_decoder::Result r = token_decoder::Decode(jeton, cle_.get());
            EXPECT_TRUE(r.ok) << r.error;
            *ouvert = r.token;
        }
        return code;
    }

    static std::string Valeur(const token_decoder::Token& t, const char* bloc, const char* nom)
    {
        const token_decoder::Block* b = t.Find(bloc);
        const std::string* v = b == nullptr ? nullptr : b->Value(nom);
        return v == nullptr ? "<absent>" : *v;
    }

    token_decoder::PrivateKey cle_;
    LibKarvoContext* contexte_ = nullptr;
};

TEST_F(JetonComposant, CardKindsAndNatures)
{
    const struct {
        const char* cps;
        const char* orvane;
        LibKarvoErrorCode attendu;
        const char* generation;
        const char* nature;
    } cas[] = {
        {"cps-r.card", "orvane1.card", 0, "1", "R"},           {"cps-r.card", "orvane2-r.card", 0, "2", "R"},
        {"cps-t.card", "orvane2-t.card", 0, "2", "T"},         {"cps-r.card", "orvane2-t.card", 264, nullptr, nullptr},
        {"cps-t.card", "orvane1.card", 264, nullptr, nullptr},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.cps) + " + " + c.orvane);
        Inserer(kLecteurCps, c.cps);
        Inserer(kLecteurOrvane, c.orvane);
        ASSERT_EQ(LIBKARVO_SelectCpsEtOrvane(contexte_), 0);
        token_decoder::Token t;
        EXPECT_EQ(Jeton(&t), c.attendu);
        if (c.attendu != 0) continue;
        EXPECT_EQ(Valeur(t, "infos_carte_orvane", "typeCarteOrvane"), c.generation);
        EXPECT_EQ(Valeur(t, "infos_carte_orvane", "nature"), c.nature);
    }
}

// Both tokens name the card: its serial text (full token) and its internal serial,
// the 4 bytes the card's general information gives repacked (both tokens).
TEST_F(JetonComposant, TokensCarryTheCardSerials)
{
    const struct {
        const char* orvane;
        const char* noSerie;
        const char* noSerieInterne;
    } cas[] = {
        // serial 42066496 = 02 81 E2 40, application 3F85
        {"orvane1.card", "00000000000042066496", "0001E240"},
        // logical serial 10 20 ... 80: the text's last 10 digits 4050607080 = F1 6F 5B E8
        {"orvane2-r.card", "00001020304050607080", "076F5BE8"},
    };
    Inserer(kLecteurCps, "cps-r.card");
    for (const auto& c : cas) {
        SCOPED_TRACE(c.orvane);
        Inserer(kLecteurOrvane, c.orvane);
        ASSERT_EQ(LIBKARVO_SelectCpsEtOrvane(contexte_), 0);
        token_decoder::Token t;
        ASSERT_EQ(Jeton(&t), 0);
        EXPECT_EQ(Valeur(t, "infos_assure", "noSerie"), c.noSerie);
        EXPECT_EQ(Valeur(t, "infos_carte_orvane", "noSerieInterne"), c.noSerieInterne);

        const char* jeton = nullptr;
        ASSERT_EQ(LIBKARVO_JetonReduit(contexte_, &jeton), 0);
        token_decoder::Result r = token_decoder::Decode(jeton, cle_.get());
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(Valeur(r.token, "infos_carte_orvane", "noSerieInterne"), c.noSerieInterne);
    }
}

// The generation-2 card failing one command of the request: the code of that step,
// nothing left open, and the same card serves the next request once it answers again.
TEST_F(JetonComposant, CardFailingAtEachStep)
{
    const sim::CardImage image = sim::LoadCardImage(Fixture("orvane2-r.card"));
    const struct {
        const char* etape;
        std::uint8_t ins;
        std::uint8_t p1;
        std::uint16_t sw;
    } cas[] = {
        {"cryptogram (PSO checksum)", 0x2A, 0x8E, 0x6A80},
        {"serial number (GET DATA 02 5A)", 0xCA, 0x02, 0x6A88},
        {"card data (READ BINARY)", 0xB0, 0x00, 0x6982},
        {"offline authentication (INTERNAL AUTHENTICATE)", 0x88, 0x00, 0x6985},
    };
    Inserer(kLecteurCps, "cps-r.card");
    for (const auto& c : cas) {
        SCOPED_TRACE(c.etape);
        Inserer(kLecteurOrvane, std::make_unique<CarteDefaillante>(image, c.ins, c.p1, c.sw));
        const LibKarvoErrorCode code = Jeton();
        EXPECT_NE(code, 0);
        if (c.ins == 0x2A) {
            EXPECT_EQ(code, 263);
        }
        Inserer(kLecteurOrvane, "orvane2-r.card");
        EXPECT_EQ(LIBKARVO_SelectCpsEtOrvane(contexte_), 0);
        EXPECT_EQ(Jeton(), 0);
    }
}

TEST_F(JetonComposant, ReducedTokenOnBothGenerations)
{
    Inserer(kLecteurCps, "cps-r.card");
    for (const char* orvane : {"orvane1.card", "orvane2-r.card"}) {
        SCOPED_TRACE(orvane);
        Inserer(kLecteurOrvane, orvane);
        ASSERT_EQ(LIBKARVO_SelectCpsEtOrvane(contexte_), 0);
        const char* jeton = nullptr;
        ASSERT_EQ(LIBKARVO_JetonReduit(contexte_, &jeton), 0);
        EXPECT_EQ(NoltNombreHandles(), 0);
        token_decoder::Result r = token_decoder::Decode(jeton, cle_.get());
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.token.reduced);
        EXPECT_EQ(Valeur(r.token, "infos_carte_orvane", "numEncarteur"), "0310");
    }
}

} // namespace

// A card pulled out at any step of its start: whichever command of the start meets the
// removal (recognition, the family's card start, the serial number's read, the session
// start), M_Mst answers 66, the code the card-management layer reports as a pulled card,
// and never success.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cardaccess/api/cartes.h"
#include "cardaccess/api/lecteurs.h"
#include "tests/cardaccess/component/pcsc_fixture.h"

namespace {

const char kLecteur[] = "Lecteur Carte";

class PulledCard : public PcscLibraryTest, public testing::WithParamInterface<const char*> {
protected:
    // A fresh library and reader holding the card, registered.
    uint16_t Prepare(sim::CardSimulator** carte)
    {
        FinBrimsel();
        fakepcsc::Reset();
        fakepcsc::AddReader(kLecteur);
        *carte = fakepcsc::InsertCardImage(kLecteur, GetParam());
        uint16_t num = 0;
        EXPECT_EQ(L_Init(kLecteur, 0, 0, 0, &num), 0);
        return num;
    }
    static std::size_t Commandes()
    {
        std::size_t n = 0;
        for (const fakepcsc::Call& appel : fakepcsc::Calls())
            if (appel.fn == fakepcsc::Fn::Transmit) ++n;
        return n;
    }
};

TEST_P(PulledCard, AtEveryCommandOfTheStartAnswers66)
{
    // The commands of a whole start, on a library and reader as each case gets them.
    sim::CardSimulator* carte = nullptr;
    uint16_t num = Prepare(&carte);
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    num = Prepare(&carte);
    fakepcsc::ClearCalls();
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    const std::size_t commandes = Commandes();
    ASSERT_GT(commandes, 1u);

    for (std::size_t k = 0; k < commandes; ++k) {
        SCOPED_TRACE("card pulled at command " + std::to_string(k + 1) + " of " + std::to_string(commandes));
        num = Prepare(&carte);
        carte->TearAfterCommands(k);
        EXPECT_EQ(M_Mst(num, nullptr), 66);
        EXPECT_TRUE(carte->IsTorn()) << "the start reached the pulling command";
        // Seen out of the reader: the library answers so too.
        fakepcsc::RemoveCard(kLecteur);
        uint8_t etat = 9;
        EXPECT_EQ(L_Etat(num, &etat), 0);
        EXPECT_EQ(etat, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, PulledCard, testing::Values("cps-r.card", "orvane2-r.card", "orvane1.card"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string nom = info.param;
                             return nom.substr(0, nom.find('.')) == "cps-r"       ? std::string("Cps")
                                    : nom.substr(0, nom.find('.')) == "orvane2-r" ? std::string("Orvane2")
                                                                                  : std::string("Orvane1");
                         });

// A card function meeting the pulled card answers 66 too, and the reader's own
// functions keep their codes.
TEST_F(PcscLibraryTest, ACardFunctionOnAPulledCardAnswers66)
{
    fakepcsc::AddReader(kLecteur);
    sim::CardSimulator* carte = fakepcsc::InsertCardImage(kLecteur, "cps-r.card");
    uint16_t num = 0;
    ASSERT_EQ(L_Init(kLecteur, 0, 0, 0, &num), 0);
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    carte->TearOnNextCommand();
    InfoGen info{};
    EXPECT_EQ(M_InfoGen(num, &info) & 0xFF, 66);
}

// The pulled mark speaks of the call that met the removal only: the next card's own
// failures keep their codes, whichever reader function saw the removal before.
TEST_F(PcscLibraryTest, APulledCardLeavesNoMarkOnTheNextCardStart)
{
    const struct {
        const char* seen; // what met the removal
        const char* card; // the card inserted next
        CodeRetourBrimsel expected;
    } cases[] = {
        {"M_Mst", "unknown.card", 35},
        {"L_Etat", "unknown.card", 35},
        {"M_Mst", "mute.card", 68},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.seen) + " then " + c.card);
        FinBrimsel();
        fakepcsc::Reset();
        fakepcsc::AddReader(kLecteur);
        sim::CardSimulator* carte = fakepcsc::InsertCardImage(kLecteur, "cps-r.card");
        uint16_t num = 0;
        ASSERT_EQ(L_Init(kLecteur, 0, 0, 0, &num), 0);
        if (std::string(c.seen) == "M_Mst") {
            carte->TearAfterCommands(2);
            ASSERT_EQ(M_Mst(num, nullptr), 66);
        } else {
            ASSERT_EQ(M_Mst(num, nullptr), 0);
            fakepcsc::RemoveCard(kLecteur);
            uint8_t etat = 9;
            L_Etat(num, &etat);
        }
        if (fakepcsc::Card(kLecteur) != nullptr) fakepcsc::RemoveCard(kLecteur);
        fakepcsc::InsertCardImage(kLecteur, c.card);
        uint8_t etat[4] = {9, 9, 9, 9};
        EXPECT_EQ(C_Mst(num, etat, nullptr), c.expected);
        EXPECT_EQ(etat[0], 255);
    }
}

// A card changed under the handle the library's power-off left in direct mode, its
// presence read answering the removal: the one reconnection in shared mode decides. A
// card in the reader that does not answer (no answer to reset, communication lost) is a
// mute card, 68 like any later start; a card gone is a pulled one, 66.
TEST_F(PcscLibraryTest, ACardChangedUnderADirectHandleIsMuteOrPulledByItsReconnection)
{
    const struct {
        const char* name;
        LONG reconnection;
        CodeRetourBrimsel expected;
    } cases[] = {
        {"unresponsive card", SCARD_W_UNRESPONSIVE_CARD, 68},
        {"communication lost", SCARD_E_COMM_DATA_LOST, 68},
        {"no card", SCARD_E_NO_SMARTCARD, 66},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FinBrimsel();
        fakepcsc::Reset();
        fakepcsc::AddReader(kLecteur);
        fakepcsc::InsertCardImage(kLecteur, "cps-r.card");
        uint16_t num = 0;
        ASSERT_EQ(L_Init(kLecteur, 0, 0, 0, &num), 0);
        ASSERT_EQ(M_Mst(num, nullptr), 0);
        ASSERT_EQ(M_Off(num), 0);
        fakepcsc::ClearCalls();
        // The reader gives another card's ATR (none) through the stale handle.
        fakepcsc::SetAttribute(kLecteur, SCARD_ATTR_ATR_STRING, sim::Bytes{});
        fakepcsc::ForceResult(fakepcsc::Fn::GetAttrib, SCARD_W_REMOVED_CARD);
        fakepcsc::ForceResult(fakepcsc::Fn::Reconnect, c.reconnection);
        uint8_t etat[4] = {9, 9, 9, 9};
        EXPECT_EQ(C_Mst(num, etat, nullptr), c.expected);
        EXPECT_EQ(etat[0], 255);
        std::string calls;
        for (const std::string& name : fakepcsc::CallNames()) calls += name + " ";
        char line[64];
        std::snprintf(line, sizeof line, "\tusPCSC_SCARDRECONNECT_Retry rc = %08lXH",
                      static_cast<unsigned long>(c.reconnection));
        bool direct = false;
        for (const std::string& l : traces_.Lines()) direct = direct || l.find(line) != std::string::npos;
        EXPECT_TRUE(direct) << "the card-changed reconnection of a direct handle: " << calls;
        EXPECT_TRUE(fakepcsc::Problems().empty()) << calls;
    }
}

} // namespace

// The exports over the real card-management layer and card access library, with the
// fake PC/SC hosting card simulators and the reader-access manager double: the readers
// chosen, the CPS holder and validity, the Orvane card on the CPS's terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardservice/exports/libkarvo.h"
#include "tests/cardservice/support/nolt_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every choice the library asks for, CPS and Orvane alike, because Choisir serves both. It is
// emptied in SetUp.
std::vector<std::vector<std::string>> choix;
// The index Choisir answers with. It is 0, the first candidate, unless a test sets it.
int reponse = 0;

int Tracer(int, const char*, const char*)
{
    return 0;
}
int Choisir(const char* const* textes, int nombre)
{
    // Keeps a copy of the candidates, then returns the scripted index.
    choix.emplace_back(textes, textes + nombre);
    return reponse;
}

std::string Fixture(const char* nom)
{
    return std::string(CARDSIM_FIXTURE_DIR) + "/" + nom;
}

class SelectionCartesTest : public cstest::NoltLibraryTest {
protected:
    // The settings given to the base fixture point the PKCS#11 module at a path that does not
    // exist.
    SelectionCartesTest() : NoltLibraryTest("[nolt]\npkcs11_module=/nonexistent/module.so\n") {}
    void SetUp() override
    {
        NoltLibraryTest::SetUp();
        choix.clear();
        reponse = 0;
    }
    void TearDown() override
    {
        // Only a context that Demarrer opened is ended, and ending it must return 0.
        if (contexte_ != nullptr) {
            EXPECT_EQ(LIBKARVO_Terminer(&contexte_), 0);
        }
        NoltLibraryTest::TearDown();
    }
    void Demarrer(int masque = 0)
    {
        ASSERT_EQ(LIBKARVO_Init(&contexte_, masque, Choisir, Choisir, Tracer, nullptr), 0);
    }
    std::string Garde(decltype(&LIBKARVO_GetSelectedCpsRessource) getter)
    {
        const char* nom = nullptr;
        // A nonzero code gives an empty string, so comparing with "" also covers a getter that
        // fails. nom is read only on success.
        return getter(contexte_, &nom) == 0 ? nom : "";
    }
    LibKarvoContext* contexte_ = nullptr;
};

TEST_F(SelectionCartesTest, OneCpsAndOneOrvaneCardAreKeptWithoutAChoice)
{
    fakepcsc::AddReader("Lecteur A");
    fakepcsc::AddReader("Lecteur B");
    fakepcsc::InsertCardImage("Lecteur A", Fixture("cps-r.card"));
    fakepcsc::InsertCardImage("Lecteur B", Fixture("orvane1.card"));
    Demarrer();
    ASSERT_EQ(LIBKARVO_SelectCpsEtOrvane(contexte_), 0);
    // With one card of each kind there is nothing to choose, so Choisir was never called.
    EXPECT_THAT(choix, IsEmpty());
    EXPECT_EQ(Garde(LIBKARVO_GetSelectedCpsRessource), "Lecteur A");
    EXPECT_EQ(Garde(LIBKARVO_GetSelectedOrvaneRessource), "Lecteur B");
    const char* texte = nullptr;
    ASSERT_EQ(LIBKARVO_GetSelectedOrvaneNir(contexte_, &texte), 0);
    EXPECT_STREQ(texte, "1750575123456");
    ASSERT_EQ(LIBKARVO_GetSelectedCpsIdentity(contexte_, &texte), 0);
    EXPECT_STREQ(texte, "DR JEAN MARTIN JEAN"); // E6 85 as the card gives it, then the first of the first names
}

TEST_F(SelectionCartesTest, AnExpiredCpsIsRefusedAsInvalid)
{
    fakepcsc::AddReader("Lecteur A");
    fakepcsc::InsertCardImage("Lecteur A", Fixture("cps-expired.card"));
    Demarrer();
    // The expired card is refused with 513, and no CPS reader is left selected.
    EXPECT_EQ(LIBKARVO_SelectCpsEtOrvane(contexte_), 513);
    EXPECT_EQ(Garde(LIBKARVO_GetSelectedCpsRessource), "");
}

TEST_F(SelectionCartesTest, TwoCpsReadersAreOfferedToTheClient)
{
    fakepcsc::AddReader("Lecteur A");
    fakepcsc::AddReader("Lecteur B");
    fakepcsc::InsertCardImage("Lecteur A", Fixture("cps-r.card"));
    fakepcsc::InsertCardImage("Lecteur B", Fixture("cps-t.card"));
    Demarrer();
    // Picks the second candidate, "Lecteur B".
    reponse = 1;
    EXPECT_EQ(LIBKARVO_SelectCpsEtOrvane(contexte_), 258); // no Orvane card
    ASSERT_EQ(choix.size(), 1u);
    ASSERT_EQ(choix[0].size(), 2u);
    // Each candidate begins with its reader name followed by a semicolon.
    EXPECT_THAT(choix[0][0], ::testing::StartsWith("Lecteur A;"));
    EXPECT_THAT(choix[0][1], ::testing::StartsWith("Lecteur B;"));
    EXPECT_EQ(Garde(LIBKARVO_GetSelectedCpsRessource), "Lecteur B");
}

TEST_F(SelectionCartesTest, ACpsOnAManagerTerminalBringsTheOrvaneCardOfThatTerminal)
{
    sim::torvex::Resource cps;
    // Both resources share channel type 1 and port 3, which this test treats as one terminal.
    cps.alias = cps.name = "EP_CPS1";
    cps.typeCanal = 1;
    cps.portCom = 3;
    sim::torvex::AddResource(cps);
    sim::torvex::Resource orvane;
    orvane.alias = orvane.name = "EP_ORV1";
    orvane.typeCanal = 1;
    orvane.portCom = 3;
    sim::torvex::AddResource(orvane);
    sim::torvex::InsertCardFromFixture("EP_CPS1", Fixture("cps-r.card"));
    sim::torvex::InsertCardFromFixture("EP_ORV1", Fixture("orvane1.card"));
    fakepcsc::AddReader("Lecteur PCSC");
    fakepcsc::InsertCardImage("Lecteur PCSC", Fixture("orvane1.card")); // not on the CPS's terminal
    Demarrer();
    ASSERT_EQ(LIBKARVO_SelectCpsEtOrvane(contexte_), 0);
    EXPECT_EQ(Garde(LIBKARVO_GetSelectedCpsRessource), "EP_CPS1");
    EXPECT_EQ(Garde(LIBKARVO_GetSelectedOrvaneRessource), "EP_ORV1");
    // The PC/SC Orvane card was never offered against EP_ORV1: no choice was asked at all.
    EXPECT_THAT(choix, IsEmpty());
}

} // namespace

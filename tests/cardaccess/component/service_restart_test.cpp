// The PC/SC service restarting under a started card (a package upgrade, a crash, a
// socket-activated pcscd leaving when idle): the call that meets the dead context fails
// with the code the function gives for a reader failure, and the next exchange works
// on a fresh context; the card start after it recognises the card anew, with no reader
// list call, no reinsertion and no library restart. A card start meets the dead context
// in its presence test and so already works itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cardaccess/api/cartes.h"
#include "cardaccess/api/lecteurs.h"
#include "tests/cardaccess/component/pcsc_fixture.h"

namespace {

const char kLecteur[] = "Lecteur Carte";

struct CasRedemarrage {
    const char* nom;
    const char* carte;
    // The first call after the restart, and the code it answers.
    std::function<CodeRetourBrimsel(uint16_t)> appel;
    CodeRetourBrimsel code;
};

CodeRetourBrimsel InfoGenDe(uint16_t num)
{
    InfoGen info{};
    return M_InfoGen(num, &info);
}
CodeRetourBrimsel EtatDe(uint16_t num)
{
    uint8_t etat = 0;
    return L_Etat(num, &etat);
}
CodeRetourBrimsel DemarrageDe(uint16_t num)
{
    return M_Mst(num, nullptr);
}

class ServiceRestart : public PcscLibraryTest, public testing::WithParamInterface<CasRedemarrage> {
protected:
    void SetUp() override
    {
        PcscLibraryTest::SetUp();
        fakepcsc::AddReader(kLecteur);
    }
};

TEST_P(ServiceRestart, TheNextCardStartRecognisesTheCardOnItsOwn)
{
    const CasRedemarrage& cas = GetParam();
    fakepcsc::InsertCardImage(kLecteur, cas.carte);
    uint16_t num = 0;
    ASSERT_EQ(L_Init(kLecteur, 0, 0, 0, &num), 0);
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    InfoGen avant{};
    ASSERT_EQ(M_InfoGen(num, &avant), 0);

    fakepcsc::StopService();
    fakepcsc::StartService();
    fakepcsc::ClearCalls();
    EXPECT_EQ(cas.appel(num), cas.code) << "the call meeting the dead context";
    for (const fakepcsc::Call& c : fakepcsc::Calls())
        printf("A %s %s %lx\n", fakepcsc::FnName(c.fn), c.details.c_str(), (long)c.result);

    EXPECT_EQ(M_Mst(num, nullptr), 0);
    std::size_t commandes = 0;
    for (const fakepcsc::Call& appel : fakepcsc::Calls())
        if (appel.fn == fakepcsc::Fn::Transmit) ++commandes;
    EXPECT_GT(commandes, 0u) << "the card is recognised again, not answered from the kept state";
    for (const fakepcsc::Call& appel : fakepcsc::Calls())
        EXPECT_NE(appel.fn, fakepcsc::Fn::ListReaders) << "no reader list is needed";
    InfoGen apres{};
    EXPECT_EQ(M_InfoGen(num, &apres), 0);
    EXPECT_EQ(std::string(apres.texteNumSerie), std::string(avant.texteNumSerie));
}

INSTANTIATE_TEST_SUITE_P(Table, ServiceRestart,
                         testing::Values(CasRedemarrage{"CpsInfoGen", "cps-r.card", InfoGenDe, 192},
                                         CasRedemarrage{"CpsStart", "cps-r.card", DemarrageDe, 0},
                                         CasRedemarrage{"CpsState", "cps-r.card", EtatDe, 192},
                                         CasRedemarrage{"Orvane2InfoGen", "orvane2-r.card", InfoGenDe, 192},
                                         CasRedemarrage{"Orvane2Start", "orvane2-r.card", DemarrageDe, 0},
                                         CasRedemarrage{"Orvane1Start", "orvane1.card", DemarrageDe, 0}),
                         [](const testing::TestParamInfo<CasRedemarrage>& info) {
                             return std::string(info.param.nom);
                         });

// While the service stays down every start fails with the reader error, and none is
// kept: the start after the service came back works.
TEST_F(PcscLibraryTest, StartsFailWhileTheServiceIsDownAndWorkOnceItIsBack)
{
    fakepcsc::AddReader(kLecteur);
    fakepcsc::InsertCardImage(kLecteur, "cps-r.card");
    uint16_t num = 0;
    ASSERT_EQ(L_Init(kLecteur, 0, 0, 0, &num), 0);
    ASSERT_EQ(M_Mst(num, nullptr), 0);
    fakepcsc::StopService();
    EXPECT_EQ(M_Mst(num, nullptr), 192);
    EXPECT_EQ(M_Mst(num, nullptr), 192);
    fakepcsc::StartService();
    EXPECT_EQ(M_Mst(num, nullptr), 0);
}

} // namespace

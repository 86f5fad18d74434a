// An allocation that fails inside an entry point of the card access library is answered
// with 98 (internal failure) and traced; no exception crosses the C interface (every
// entry point is noexcept, so one that escaped would end the program).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cardaccess/api/cartes.h"
#include "cardaccess/api/lecteurs.h"
#include "tests/cardaccess/allocation/failing_new.h"
#include "tests/cardaccess/component/pcsc_fixture.h"

namespace {

// Two readers: the first gets a card and is opened in SetUp, and the second stays free so that the
// L_Init case can open another reader.
const char kLecteur[] = "Lecteur Carte";
const char kAutreLecteur[] = "Autre Lecteur";

struct EntryPointCase {
    const char* name;
    std::function<CodeRetourBrimsel(uint16_t num)> call;
};

class EntryPointAllocationTest : public PcscLibraryTest, public ::testing::WithParamInterface<EntryPointCase> {
protected:
    void SetUp() override
    {
        PcscLibraryTest::SetUp();
        fakepcsc::AddReader(kLecteur);
        fakepcsc::AddReader(kAutreLecteur);
        fakepcsc::InsertCardImage(kLecteur, "cps-r.card");
        // An ASSERT failure in SetUp stops the test; num_ is the handle the cases receive.
        ASSERT_EQ(L_Init(kLecteur, 0, 0, 0, &num_), 0);
    }
    bool Logged(const std::string& text) const
    {
        // Searches every captured trace line for a substring.
        for (const std::string& line : traces_.Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    uint16_t num_ = 0;
};

TEST_P(EntryPointAllocationTest, AFailedAllocationIsAnsweredWith98AndTheLibraryStillWorks)
{
    const EntryPointCase& c = GetParam();
    CodeRetourBrimsel resultat = 0;
    unsigned refused = 0;
    {
        // Refused() is read inside the scope, while `armed` is still alive; leaving the scope ends
        // the arming before the assertions and the follow-up call.
        failing_new::Armed armed(1);
        resultat = c.call(num_);
        refused = failing_new::Refused();
    }
    // A case whose call never allocates would pass without testing anything; this assertion makes
    // such a case fail instead.
    ASSERT_GT(refused, 0u) << "the call must meet an allocation for this case to test anything";
    EXPECT_EQ(resultat, 98);
    EXPECT_TRUE(Logged("Erreur d'allocation")) << "the failure is traced";

    // Memory back: the library answers as usual.
    uint8_t etat[4] = {};
    // With the arming ended, the same handle answers 0, which shows the failed call left the
    // library usable.
    EXPECT_EQ(C_Mst(num_, etat, nullptr), 0);
}

// Each case receives the open handle; the L_Init and L_ListeLecteurs cases ignore it.
INSTANTIATE_TEST_SUITE_P(EntryPoints, EntryPointAllocationTest,
                         ::testing::Values(EntryPointCase{"M_Mst", [](uint16_t num) { return M_Mst(num, nullptr); }},
                                           EntryPointCase{"C_Mst",
                                                          [](uint16_t num) {
                                                              uint8_t etat[4] = {};
                                                              return C_Mst(num, etat, nullptr);
                                                          }},
                                           EntryPointCase{"L_Init",
                                                          [](uint16_t) {
                                                              uint16_t autre = 0;
                                                              return L_Init(kAutreLecteur, 0, 0, 0, &autre);
                                                          }},
                                           EntryPointCase{"L_ListeLecteurs",
                                                          [](uint16_t) {
                                                              InfosLecteur liste[4] = {};
                                                              // Tells the call that `liste` has room for 4
                                                              // entries.
                                                              uint16_t nombre = 4;
                                                              return L_ListeLecteurs(7, liste, &nombre);
                                                          }}),
                         [](const ::testing::TestParamInfo<EntryPointCase>& info) {
                             // Each instance is named after its case, so a failure report names
                             // the entry point.
                             return std::string(info.param.name);
                         });

} // namespace

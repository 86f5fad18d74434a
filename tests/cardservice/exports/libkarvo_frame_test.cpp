// The frame of the locking exports: 2 for a null handle (nothing traced), 3 for a null
// output with the exit line, outputs nulled, a call-back calling back answered at once.
#include "tests/cardservice/exports/exports_fixture.h"

#include <gmock/gmock.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace exportstest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One export under test: its name for the trace lines, and a call taking the handle and whether to
// pass a null output.
struct CasCadre {
    const char* nom;
    std::function<int(LibKarvoContext*, bool sortieNulle)> appel;
};

// Output variables shared by the calls. Sortie resets tampon before each call.
const char* tampon = nullptr;
std::uint16_t longueur = 0;
const std::uint8_t* octets = nullptr;

const char** Sortie(bool nulle)
{
    // A non-null marker, so a getter that writes null over it can be seen.
    tampon = "avant";
    return nulle ? nullptr : &tampon;
}

// CertificatCps appears twice, once with each of its two outputs null.
const std::vector<CasCadre> kAvecSortie = {
    {"LIBKARVO_GetSelectedCpsRessource",
     [](LibKarvoContext* c, bool n) { return LIBKARVO_GetSelectedCpsRessource(c, Sortie(n)); }},
    {"LIBKARVO_GetSelectedOrvaneRessource",
     [](LibKarvoContext* c, bool n) { return LIBKARVO_GetSelectedOrvaneRessource(c, Sortie(n)); }},
    {"LIBKARVO_GetSelectedCpsIdentity",
     [](LibKarvoContext* c, bool n) { return LIBKARVO_GetSelectedCpsIdentity(c, Sortie(n)); }},
    {"LIBKARVO_GetSelectedOrvaneNir",
     [](LibKarvoContext* c, bool n) { return LIBKARVO_GetSelectedOrvaneNir(c, Sortie(n)); }},
    {"LIBKARVO_GetLibkarvoVersion",
     [](LibKarvoContext* c, bool n) { return LIBKARVO_GetLibkarvoVersion(c, Sortie(n)); }},
    {"LIBKARVO_GetNoltVersion", [](LibKarvoContext* c, bool n) { return LIBKARVO_GetNoltVersion(c, Sortie(n)); }},
    {"LIBKARVO_GetPkcs11Version", [](LibKarvoContext* c, bool n) { return LIBKARVO_GetPkcs11Version(c, Sortie(n)); }},
    {"LIBKARVO_CertificatCps",
     [](LibKarvoContext* c, bool n) { return LIBKARVO_CertificatCps(c, n ? nullptr : &octets, &longueur); }},
    {"LIBKARVO_CertificatCps",
     [](LibKarvoContext* c, bool n) { return LIBKARVO_CertificatCps(c, &octets, n ? nullptr : &longueur); }},
};

// Exports with no output, so the flag is ignored.
const std::vector<CasCadre> kSansSortie = {
    {"LIBKARVO_SelectCpsEtOrvane", [](LibKarvoContext* c, bool) { return LIBKARVO_SelectCpsEtOrvane(c); }},
    {"LIBKARVO_SetMaskProperty", [](LibKarvoContext* c, bool) { return LIBKARVO_SetMaskProperty(c, 1); }},
    {"LIBKARVO_UnsetMaskProperty", [](LibKarvoContext* c, bool) { return LIBKARVO_UnsetMaskProperty(c, 1); }},
};

using FrameTest = ExportsTest;

TEST_F(FrameTest, ANullHandleGivesTwoAndTracesNothing)
{
    Demarrer();
    for (const auto* table : {&kAvecSortie, &kSansSortie})
        for (const CasCadre& cas : *table) {
            SCOPED_TRACE(cas.nom);
            // Every export returns 2 for a null handle.
            EXPECT_EQ(cas.appel(nullptr, false), 2);
        }
    EXPECT_THAT(lignes, IsEmpty());
    // The double's reader list was never asked for.
    EXPECT_EQ(libtest::S().appelsListe, 0);
}

TEST_F(FrameTest, ANullOutputGivesThreeBetweenTheEntryAndExitLines)
{
    Demarrer();
    for (const CasCadre& cas : kAvecSortie) {
        SCOPED_TRACE(cas.nom);
        lignes.clear();
        // The expected trace is the entry line, then the exit line carrying the code as four hex
        // digits.
        EXPECT_EQ(cas.appel(contexte_, true), 3);
        EXPECT_THAT(TextesTraces(),
                    ElementsAre(std::string("==> ") + cas.nom, std::string("<== ") + cas.nom + " (0003)"));
    }
    EXPECT_EQ(libtest::S().appelsListe, 0);
    EXPECT_EQ(libtest::S().appelsConfig, 0);
}

TEST_F(FrameTest, TheSelectedReaderGettersNullTheirOutputBeforeAnswering)
{
    Demarrer();
    EXPECT_EQ(LIBKARVO_GetSelectedCpsRessource(contexte_, Sortie(false)), 259);
    EXPECT_EQ(tampon, nullptr);
    EXPECT_EQ(LIBKARVO_GetSelectedOrvaneRessource(contexte_, Sortie(false)), 260);
    EXPECT_EQ(tampon, nullptr);
    EXPECT_EQ(LIBKARVO_GetSelectedCpsIdentity(contexte_, Sortie(false)), 259);
    EXPECT_EQ(tampon, nullptr);
    EXPECT_EQ(LIBKARVO_GetSelectedOrvaneNir(contexte_, Sortie(false)), 260);
    EXPECT_EQ(tampon, nullptr);
    // 260 is 0x104, which the exit line writes as four hex digits: 0104.
    EXPECT_EQ(TextesTraces().back(), "<== LIBKARVO_GetSelectedOrvaneNir (0104)");
}

TEST_F(FrameTest, AChoiceCallBackCallingBackGetsAnErrorAtOnceInsteadOfADeadlock)
{
    // Two CPS readers, and each gets a default-constructed entry in the double's cps map.
    libtest::S().lecteurs = {libtest::Lecteur("R1", TYPE_CARTE_CPS), libtest::Lecteur("R2", TYPE_CARTE_CPS)};
    libtest::S().cps["R1"];
    libtest::S().cps["R2"];
    Demarrer(1);
    LIBKARVO_UnsetMaskProperty(contexte_, 1);
    int reponseInterne = -7;
    // While the choice call-back runs, the same thread calls back into the library. The answer 1
    // picks R2.
    reponseCps = [&](int) {
        const char* ressource = nullptr;
        reponseInterne = LIBKARVO_GetSelectedCpsRessource(contexte_, &ressource);
        return 1;
    };
    const int code = LIBKARVO_SelectCpsEtOrvane(contexte_);
    // The inner call got 1 at once, instead of waiting on a lock its own thread holds.
    EXPECT_EQ(reponseInterne, 1);
    EXPECT_EQ(code, 258); // the CPS kept, no Orvane card
    const char* ressource = nullptr;
    EXPECT_EQ(LIBKARVO_GetSelectedCpsRessource(contexte_, &ressource), 0); // the lock was released
    EXPECT_STREQ(ressource, "R2");
}

TEST_F(FrameTest, ATraceCallBackCallingBackGetsAnErrorToo)
{
    Demarrer();
    int reponseInterne = -7;
    // pendantTrace runs while a line is being traced, inside the outer call.
    pendantTrace = [&] { reponseInterne = LIBKARVO_SetMaskProperty(contexte_, 1); };
    EXPECT_EQ(LIBKARVO_UnsetMaskProperty(contexte_, 1), 0);
    // The inner call got 1 while the outer call still succeeded.
    EXPECT_EQ(reponseInterne, 1);
}

// True once thread `tid` of this process sleeps in the kernel's futex wait (where a
// contended mutex puts it), false if `fini` comes first or after 10 s.
bool AttendBloqueSurUnVerrou(const std::atomic<pid_t>& tid, const std::atomic<int>& fini)
{
    // Polls every 1 ms for at most 10 s.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // fini stays -7 until the other thread's call returns.
    while (std::chrono::steady_clock::now() < limite && fini == -7) {
        // tid is 0 until the thread has stored its id.
        if (tid != 0) {
            // The system call it sleeps in, first on the line ("running" while it runs).
            std::ifstream appel("/proc/self/task/" + std::to_string(tid) + "/syscall");
            long numero = -1;
            // Reading a number fails on "running", so the loop goes on.
            if (appel >> numero && numero == SYS_futex) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_F(FrameTest, AnotherThreadWaitsForTheLockInsteadOfBeingRefused)
{
    libtest::S().lecteurs = {libtest::Lecteur("R1", TYPE_CARTE_CPS), libtest::Lecteur("R2", TYPE_CARTE_CPS)};
    libtest::S().cps["R1"];
    libtest::S().cps["R2"];
    Demarrer();
    // Stays -7 until SetMaskProperty returns on the other thread.
    std::atomic<int> autreThread{-7};
    std::atomic<pid_t> tidAutre{0};
    std::thread autre;
    reponseCps = [&](int) {
        // Started inside the choice call-back, while SelectCpsEtOrvane is still running on this
        // thread.
        autre = std::thread([&] {
            tidAutre = ::gettid();
            autreThread = LIBKARVO_SetMaskProperty(contexte_, 1);
        });
        // The other call has reached the lock and sleeps there while the call-back runs.
        EXPECT_TRUE(AttendBloqueSurUnVerrou(tidAutre, autreThread));
        // The other call has not finished while the call-back runs.
        EXPECT_EQ(autreThread, -7);
        return 0;
    };
    LIBKARVO_SelectCpsEtOrvane(contexte_);
    // The call-back fills in the thread object. It is joined only after SelectCpsEtOrvane has
    // returned.
    autre.join();
    // Once the selection returned, the waiting call went through and returned 0.
    EXPECT_EQ(autreThread, 0);
}

TEST_F(FrameTest, TheMaskBitsAreSetAndClearedWithTheirLines)
{
    // Starts with the mask set to 4.
    Demarrer(4);
    EXPECT_EQ(LIBKARVO_SetMaskProperty(contexte_, 1), 0);
    EXPECT_EQ(LIBKARVO_UnsetMaskProperty(contexte_, 4), 0);
    EXPECT_THAT(TextesTraces(), ElementsAre("==> LIBKARVO_SetMaskProperty", "<== LIBKARVO_SetMaskProperty (0000)",
                                            "==> LIBKARVO_UnsetMaskProperty", "<== LIBKARVO_UnsetMaskProperty (0000)"));
    // Only bit 1 is left: the CPS is not looked for.
    EXPECT_EQ(LIBKARVO_SelectCpsEtOrvane(contexte_), 258);
    EXPECT_EQ(libtest::S().appelsListe, 1); // the Orvane card pass only
}

} // namespace
} // namespace exportstest

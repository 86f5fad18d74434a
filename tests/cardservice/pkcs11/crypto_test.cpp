// The PKCS#11 layer against the test module: loading and lifecycle, slot mapping,
// sessions, PIN presentation, certificate reads, versions and code conversion.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cardservice/nolt/base/nolt_globals.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/pkcs11/crypto.h"
#include "tests/cardservice/support/nolt_fixture.h"
#include "tests/sim/pkcs11/pkcs11_fake.h"
#include "tests/support/link_flip.h"

// The loader's unload, as this program links it (wrapped): it unloads, and reports a
// failure once when a test asks for it.
static bool g_dechargementEnEchec = false;

// Under the linker's wrap convention, calls to dlclose reach __wrap_dlclose, and __real_dlclose
// names the library's own function.
extern "C" int __real_dlclose(void* handle);

extern "C" int __wrap_dlclose(void* handle)
{
    // The real unload runs in every case, so the module is released even when a failure is
    // reported.
    const int resultat = __real_dlclose(handle);
    if (!g_dechargementEnEchec) return resultat;
    // The flag is one-shot: clearing it here makes only the next unload fail, and lets a test see
    // that the wrapper was reached.
    g_dechargementEnEchec = false;
    return -1;
}

namespace {

using cstest::Contains;
namespace p11 = sim::pkcs11;

// Settings text every CryptoTest starts from: a [nolt] section whose pkcs11_module names the
// simulated module by the full path PKCS11_DOUBLE_MODULE holds.
const std::string kModuleSetting = std::string("[nolt]\npkcs11_module=") + PKCS11_DOUBLE_MODULE + "\n";

class CryptoTest : public cstest::NoltLibraryTest {
protected:
    CryptoTest() : NoltLibraryTest(kModuleSetting) {}
    void SetUp() override
    {
        // Sessions and slots are dropped before the simulated module is reset, so each test starts
        // with no open session and an empty slot table.
        NoltLibraryTest::SetUp();
        CRYPTO_FermerSessions();
        CRYPTO_LibererSlots();
        p11::Reset();
        p11::AddSlot(1, "Lecteur CPS");
        // Slot 7's description is given as it stands. The slot test finds it by that whole text,
        // while slot 1 is found by its reader name.
        p11::AddSlotDescription(7, "Other Reader");
    }
    void TearDown() override
    {
        // Reset here so that a test stopping between setting the flag and the close cannot make a
        // later test's unload fail.
        g_dechargementEnEchec = false;
        CRYPTO_FermerSessions();
        CRYPTO_LibererSlots();
        // The closes above run first, so problems the simulated module records during them are
        // reported too.
        for (const std::string& problem : p11::Problems()) ADD_FAILURE() << "PKCS#11 module: " << problem;
        NoltLibraryTest::TearDown();
    }

    // Starts the layer and opens a session on the named reader. Failures are non-fatal
    // expectations, so callers check the returned pointer, which stays null when opening fails.
    SessionCrypto* Open(const char* name = "Lecteur CPS")
    {
        SessionCrypto* session = nullptr;
        EXPECT_EQ(CRYPTO_initLib(), 0);
        EXPECT_EQ(CRYPTO_ouvrirSession(name, 1, &session), 0);
        return session;
    }
};

// ----- loading and lifecycle -----

TEST_F(CryptoTest, StartLoadsTheModuleAndNamesTheApplication)
{
    EXPECT_EQ(CRYPTO_initLib(), 0);
    EXPECT_TRUE(p11::Initialised());
    EXPECT_EQ(g_nolt.nomLibPkcs11.value_or(""), "libcps_pkcs11_sim.so");
    const std::string name = CRYPTO_NomApplication();
    // The name is "NOLT_", then 36 characters of lower-case hexadecimal digits and hyphens, then
    // "_S". That gives 5 + 36 + 2 = 43, the same total as 4 + 37 + 2.
    ASSERT_EQ(name.size(), 4u + 37u + 2u) << name;
    EXPECT_EQ(name.substr(0, 5), "NOLT_");
    EXPECT_EQ(name.substr(name.size() - 2), "_S");
    for (char c : name.substr(5, 36)) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << name;
    EXPECT_TRUE(Contains(Nolt(), "Nom d application pour ouverture session crypto = " + name));
    // A second start answers 0 without calling C_Initialize again: one call in total.
    EXPECT_EQ(CRYPTO_initLib(), 0) << "already initialised";
    EXPECT_EQ(p11::CallCount("C_Initialize"), 1u);
}

TEST_F(CryptoTest, AModuleThatIsAlreadyInitialisedIsAccepted)
{
    // The module answering that it is already initialised counts as a successful start, and the
    // layer marks itself initialised.
    p11::Script("C_Initialize", CKR_CRYPTOKI_ALREADY_INITIALIZED);
    EXPECT_EQ(CRYPTO_initLib(), 0);
    EXPECT_TRUE(CRYPTO_Initialise());
}

TEST_F(CryptoTest, AFailedInitialiseIsConverted)
{
    p11::Script("C_Initialize", CKR_DEVICE_ERROR);
    // The trace shows the raw code padded to eight hexadecimal digits (CKR_DEVICE_ERROR is 0x30 in
    // PKCS#11), and the caller gets 0xA00D.
    EXPECT_EQ(CRYPTO_initLib(), 0xA00D);
    EXPECT_TRUE(Contains(Nolt(), "Erreur 0x00000030 retournee par C_Initialize"));
    EXPECT_TRUE(Contains(Nolt(), "Erreur de chargement de la librairie libcps_pkcs11_sim.so"));
    EXPECT_FALSE(CRYPTO_Initialise());
}

TEST_F(CryptoTest, AFailedFinalizeStillUnloadsCleanlyAndTheNextStartWorks)
{
    SessionCrypto* session = Open();
    ASSERT_NE(session, nullptr);
    p11::Script("C_Finalize", CKR_FUNCTION_FAILED);
    // Closing all sessions ends with C_Finalize. Its failure is traced, yet the layer still
    // forgets its initialisation and unloads the module.
    CRYPTO_FermerSessions();
    EXPECT_TRUE(Contains(Nolt(), "Erreur lors de l'appel \xE0 C_Finalize"));
    EXPECT_FALSE(CRYPTO_Initialise());
    EXPECT_FALSE(CRYPTO_ModuleCharge());
    EXPECT_EQ(CRYPTO_NombreSessions(), 0u);
    // The module holds no session after the failed finalize.
    EXPECT_EQ(p11::OpenSessions(), 0u) << "every session was closed first";

    // The module kept its state (its C_Finalize failed): it answers "already initialised".
    EXPECT_EQ(CRYPTO_initLib(), 0);
    // Sessions open again once the layer restarts.
    EXPECT_NE(Open(), nullptr);
}

// A failed unload of the module is traced at WARN; the module is forgotten all the same
// and the next start loads it again.
TEST_F(CryptoTest, AFailedUnloadIsTracedAndTheModuleIsForgotten)
{
    const std::string ligne = "WARN     NOLT Erreur lors de l'appel \xE0 FreeLibrary";
    ASSERT_EQ(CRYPTO_initLib(), 0);
    // Clearing the traces before each close limits the search to the lines of that close.
    traces_.Clear();
    CRYPTO_FermerSessions();
    // The first round shows that a normal unload writes no WARN line.
    EXPECT_FALSE(Contains(traces_.Lines(), ligne)) << "an unload the loader accepts";

    ASSERT_EQ(CRYPTO_initLib(), 0);
    traces_.Clear();
    // Set just before the close, so the unload inside CRYPTO_FermerSessions is the one reported as
    // failed.
    g_dechargementEnEchec = true;
    CRYPTO_FermerSessions();
    EXPECT_FALSE(g_dechargementEnEchec) << "the module was unloaded";
    EXPECT_TRUE(Contains(traces_.Lines(), ligne));
    EXPECT_FALSE(CRYPTO_Initialise());
    EXPECT_FALSE(CRYPTO_ModuleCharge());

    // A start after the failed unload loads the module again.
    EXPECT_EQ(CRYPTO_initLib(), 0);
    EXPECT_TRUE(CRYPTO_ModuleCharge());
}

struct MissingModuleRow {
    const char* name;
    const char* setting;
};

class MissingModuleTest : public CryptoTest, public ::testing::WithParamInterface<MissingModuleRow> {};

// Each setting leaves no usable module: an empty value, a bare file name, and an absolute path to
// no file. Both the search and the start answer 0xA013, and nothing is loaded.
TEST_P(MissingModuleTest, NoUsableModuleIs0xA013)
{
    // The settings written here replace the fixture's module path before the layer looks for a
    // module.
    WriteSettings(std::string("[nolt]\npkcs11_module=") + GetParam().setting + "\n");
    EXPECT_EQ(CRYPTO_RechercheLib(), 0xA013);
    EXPECT_EQ(CRYPTO_initLib(), 0xA013);
    EXPECT_FALSE(CRYPTO_ModuleCharge());
}

const MissingModuleRow kMissingModules[] = {
    {"Empty", ""},
    {"Relative", "libcps_pkcs11_sim.so"},
    {"MissingFile", "/nonexistent/cps_pkcs11.so"},
};
INSTANTIATE_TEST_SUITE_P(Settings, MissingModuleTest, ::testing::ValuesIn(kMissingModules),
                         [](const auto& info) { return std::string(info.param.name); });

// A module another user could have written or swapped (the module, its own folder, or a
// folder above it that is not sticky, writable by group or others) is refused before it
// is loaded: no module, and a WARN line.
TEST_F(CryptoTest, AModuleOthersCouldWriteCountsAsNoModule)
{
    // Each case makes exactly one entry writable by others: the module's folder at 0777, the
    // module at 0757 (others may write), or the folder above at 0777. Here 0777 lacks the sticky
    // bit, which would read 01777.
    const struct {
        mode_t above; // the folder above the module's folder
        mode_t folder;
        mode_t module;
        const char* refused; // the refused entry, under the temporary folder
    } cases[] = {
        {0755, 0777, 0755, "/opt/module"},
        {0755, 0755, 0757, "/opt/module/cps_pkcs11.so"},
        {0777, 0755, 0755, "/opt"},
    };
    for (const auto& c : cases) {
        // A fresh temporary folder per case keeps one refused tree from carrying into the next
        // case.
        testsupport::TempDir planted;
        const std::string folder = planted.File("opt/module");
        std::filesystem::create_directories(folder);
        const std::string module = folder + "/cps_pkcs11.so";
        std::filesystem::copy_file(PKCS11_DOUBLE_MODULE, module);
        // chmod is not masked by the umask, unlike the creation calls, so each entry ends with
        // exactly the case's mode.
        ASSERT_EQ(::chmod(module.c_str(), c.module), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
        ASSERT_EQ(::chmod(planted.File("opt").c_str(), c.above), 0);
        WriteSettings("[nolt]\npkcs11_module=" + module + "\n");
        EXPECT_EQ(CRYPTO_RechercheLib(), 0xA013) << c.refused;
        EXPECT_FALSE(CRYPTO_ModuleCharge());
        // The expected line joins the canonical temporary path with the refused entry, because the
        // refusal names the resolved path.
        EXPECT_TRUE(Contains(Nolt(), "Module PKCS#11 refuse : " + std::filesystem::canonical(planted.path()).string() +
                                         c.refused + " est modifiable par le groupe ou par les autres utilisateurs"))
            << ::testing::PrintToString(Nolt());
    }
}

// Another user who owns a link on the module's path flips it between the check and the
// load: the module checked is the module loaded, and the traces name both paths.
TEST_F(CryptoTest, ALinkFlippedBetweenTheCheckAndTheLoadChangesNothing)
{
    testsupport::TempDir dossier;
    // The planted module has no C_GetFunctionList: loading it would fail the start.
    const testsupport::FlippableLink basculable = testsupport::MakeFlippableLink(
        dossier.path(), "cps_pkcs11.so", PKCS11_DOUBLE_MODULE, PKCS11_DOUBLE_NO_ENTRY_MODULE);
    const std::string& module = basculable.trusted;
    const std::string& lien = basculable.link;
    WriteSettings("[nolt]\npkcs11_module=" + lien + "\n");

    {
        // The flip happens while the search runs. Flipped confirms it took place before the start
        // below.
        testsupport::LinkFlipDuringLoad bascule(lien, basculable.planted);
        ASSERT_EQ(CRYPTO_RechercheLib(), 0);
        ASSERT_TRUE(bascule.Flipped());
    }
    // The start succeeds, so the module loaded is the one checked. Had the planted module been
    // loaded, the missing entry point would have failed the start.
    EXPECT_EQ(CRYPTO_initLib(), 0) << ::testing::PrintToString(Nolt());
    EXPECT_TRUE(p11::Initialised());
    // The trace gives the configured link and, in brackets, the canonical real path of the module
    // checked.
    EXPECT_TRUE(Contains(Nolt(), "Module PKCS#11 " + lien + " (chemin reel " +
                                     std::filesystem::canonical(module).string() + ")"))
        << ::testing::PrintToString(Nolt());
}

TEST_F(CryptoTest, AModuleWithoutItsEntryPointIs0xA013)
{
    WriteSettings(std::string("[nolt]\npkcs11_module=") + PKCS11_DOUBLE_NO_ENTRY_MODULE + "\n");
    // A module whose C_GetFunctionList cannot be found counts as no usable module: the same
    // 0xA013.
    EXPECT_EQ(CRYPTO_initLib(), 0xA013);
    EXPECT_TRUE(Contains(Nolt(), "Erreur, fonction C_GetFunctionList non trouvee."));
}

// ----- slots -----

TEST_F(CryptoTest, SlotDescriptionsGiveTheReaderNames)
{
    ASSERT_EQ(CRYPTO_initLib(), 0);
    ASSERT_EQ(CRYPTO_MemorisationSlot(), 0);
    // The two slots are the ones added by SetUp.
    EXPECT_EQ(CRYPTO_NombreSlots(), 2u);
    CK_SLOT_ID slot = 0;
    EXPECT_EQ(CRYPTO_RechercheSlot("Lecteur CPS", &slot), 0);
    EXPECT_EQ(slot, 1u);
    EXPECT_EQ(CRYPTO_RechercheSlot("Other Reader", &slot), 0) << "no prefix: the whole text";
    EXPECT_EQ(slot, 7u);
    EXPECT_TRUE(Contains(Nolt(), "Memorisation du slot 1 avec comme nom de ressource Lecteur CPS"));
}

TEST_F(CryptoTest, AnUnknownNameRebuildsTheTableOnceThenFails)
{
    ASSERT_EQ(CRYPTO_initLib(), 0);
    ASSERT_EQ(CRYPTO_MemorisationSlot(), 0);
    // Clearing the recorded calls leaves only those of the failed lookup to count.
    p11::ClearCalls();
    CK_SLOT_ID slot = 0;
    EXPECT_EQ(CRYPTO_RechercheSlot("Nulle Part", &slot), 0xA100);
    // A rebuild asks C_GetSlotList twice, first for the count and then for the ids. Exactly two
    // calls show that the lookup rebuilds once and then gives up with 0xA100.
    EXPECT_EQ(p11::CallCount("C_GetSlotList"), 2u) << "one rebuild (count, then ids)";
    EXPECT_TRUE(Contains(Nolt(), "Nom de ressource inconnu, on remet la liste de slot a jour"));

    // A reader that appeared since the table was built is found after the rebuild.
    p11::AddSlot(3, "Lecteur Neuf");
    // This lookup misses in the table, rebuilds it, and then finds slot 3.
    EXPECT_EQ(CRYPTO_RechercheSlot("Lecteur Neuf", &slot), 0);
    EXPECT_EQ(slot, 3u);
}

TEST_F(CryptoTest, NoSlotEmptiesTheTable)
{
    ASSERT_EQ(CRYPTO_initLib(), 0);
    ASSERT_EQ(CRYPTO_MemorisationSlot(), 0);
    p11::RemoveSlots();
    // With no slot left, the rebuild answers 0xA00E and empties the table instead of keeping the
    // earlier entries.
    EXPECT_EQ(CRYPTO_MemorisationSlot(), 0xA00E);
    EXPECT_EQ(CRYPTO_NombreSlots(), 0u);
    EXPECT_TRUE(Contains(Nolt(), "Erreur, aucun slot CPS d\xE9tect\xE9 par la cryptolib."));
}

TEST_F(CryptoTest, NameOfABlankPaddedDescription)
{
    // A slot description is 64 bytes padded with blanks and not null-terminated, as PKCS#11
    // defines it.
    unsigned char description[64];
    std::memset(description, ' ', sizeof description);
    std::memcpy(description, "PSS Reader on Virtual PCD 00 00", 31);
    char name[256];
    getNomRessource(description, name);
    // The "PSS Reader on " prefix and the trailing blanks are dropped: 31 written bytes give the
    // 17 characters of "Virtual PCD 00 00".
    EXPECT_STREQ(name, "Virtual PCD 00 00");
    std::memset(description, ' ', sizeof description);
    getNomRessource(description, name);
    // An all-blank description is trimmed back to its first character and no further, leaving one
    // blank.
    EXPECT_STREQ(name, " ") << "never before the first character";
}

// ----- sessions -----

TEST_F(CryptoTest, ASessionIsSerialCarriesTheApplicationNameAndIsFoundByItsFullName)
{
    SessionCrypto* session = Open();
    ASSERT_NE(session, nullptr);
    const std::vector<p11::Call> calls = p11::Calls();
    bool opened = false;
    for (const p11::Call& call : calls)
        if (call.function == "C_OpenSession" && call.rv == CKR_OK) {
            opened = true;
            // rfind with position 0 only matches at the start, so this checks that the details
            // begin with the slot, the flags and the name. 0x4 is the PKCS#11 serial-session flag.
            EXPECT_EQ(call.details.rfind("slot=1 flags=0x4 app=" + std::string(CRYPTO_NomApplication()) + " -> ", 0),
                      0u)
                << call.details;
        }
    EXPECT_TRUE(opened);
    SessionCrypto* found = nullptr;
    EXPECT_EQ(CRYPTO_ChercheSession("Lecteur CPS", &found), 0);
    EXPECT_EQ(found, session);
    // Session lookup compares the whole name, so the prefix "Lecteur" answers 1, the same
    // not-found answer as before any open.
    EXPECT_EQ(CRYPTO_ChercheSession("Lecteur", &found), 1);
    // Closing removes the record from the layer's list and the session from the module.
    EXPECT_EQ(CRYPTO_FermerSession(session), 0);
    EXPECT_EQ(CRYPTO_NombreSessions(), 0u);
    EXPECT_EQ(p11::OpenSessions(), 0u);
}

// A record the list does not hold (here one already closed, so freed) is neither read
// nor freed again: the warning and 0xA133, nothing sent to the module.
TEST_F(CryptoTest, ClosingARecordTheListDoesNotHoldLeavesIt)
{
    SessionCrypto* session = Open();
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(CRYPTO_FermerSession(session), 0);
    p11::ClearCalls();
    traces_.Clear();
    // The pointer is no longer in the list, so the layer answers 0xA133 without reading the record
    // or calling the module.
    EXPECT_EQ(CRYPTO_FermerSession(session), 0xA133);
    EXPECT_TRUE(Contains(Nolt(), "Warning, la session ferm\xE9"
                                 "e n'a pas \xE9t\xE9 enregistr\xE9"
                                 "e auparavant"));
    EXPECT_EQ(p11::CallCount("C_CloseSession"), 0u);

    // A record that was never registered, carrying session handle 77, gets the same answer and is
    // left as it was.
    SessionCrypto etrangere{};
    etrangere.session = 77;
    EXPECT_EQ(CRYPTO_FermerSession(&etrangere), 0xA133);
    EXPECT_EQ(etrangere.session, 77u);
    EXPECT_EQ(CRYPTO_FermerSession(nullptr), 0xA133);
}

TEST_F(CryptoTest, ANameLongerThanASlotDescriptionCanHoldNeverMatches)
{
    // The name is 30 + 20 + 31 = 81 characters. Only its first 50 fit in the slot's description,
    // so the whole name never matches.
    const std::string name = std::string(30, 'A') + std::string(20, 'x') + std::string(31, 'Z');
    p11::AddSlot(4, name);
    ASSERT_EQ(CRYPTO_initLib(), 0);
    SessionCrypto* session = nullptr;
    EXPECT_EQ(CRYPTO_ouvrirSession(name.c_str(), 1, &session), 0xA100);
    CK_SLOT_ID slot = 0;
    EXPECT_EQ(CRYPTO_RechercheSlot(name.substr(0, 50).c_str(), &slot), 0) << "the 50 characters that fit";
    EXPECT_EQ(slot, 4u);
}

TEST_F(CryptoTest, ATokenNotPresentOnTheFirstOpenRebuildsTheSlotsAndOpensOnceMore)
{
    p11::Script("C_OpenSession", CKR_TOKEN_NOT_PRESENT);
    SessionCrypto* session = Open();
    EXPECT_NE(session, nullptr);
    // The first open reports no token, so the layer rebuilds the slots and opens once more: two
    // C_OpenSession calls.
    EXPECT_EQ(p11::CallCount("C_OpenSession"), 2u);
}

TEST_F(CryptoTest, AnUnknownResourceCannotOpen)
{
    ASSERT_EQ(CRYPTO_initLib(), 0);
    SessionCrypto* session = nullptr;
    // An unknown name and a null name both answer 0xA100 and leave the session null.
    EXPECT_EQ(CRYPTO_ouvrirSession("Nulle Part", 1, &session), 0xA100);
    EXPECT_EQ(CRYPTO_ouvrirSession(nullptr, 1, &session), 0xA100);
    EXPECT_EQ(session, nullptr);
}

// The answers are scripted in order for successive C_GetSessionInfo calls. Calls beyond them get
// the simulation's normal answer. rebuildsSlots says whether C_GetSlotList was called.
struct TestSessionRow {
    const char* name;
    std::vector<CK_RV> answers; // of C_GetSessionInfo
    NOLT_ERROR expected;
    uint8_t usable;
    bool rebuildsSlots;
};

class TestSessionTest : public CryptoTest, public ::testing::WithParamInterface<TestSessionRow> {};

TEST_P(TestSessionTest, GivesTheOutcomeOfTheSessionInfo)
{
    const TestSessionRow& row = GetParam();
    SessionCrypto* session = Open();
    ASSERT_NE(session, nullptr);
    for (CK_RV rv : row.answers) p11::Script("C_GetSessionInfo", rv);
    p11::ClearCalls();
    // Starting at 9 shows that the function writes usable in every row.
    uint8_t usable = 9;
    EXPECT_EQ(CRYPTO_TestSession(session, &usable), row.expected);
    EXPECT_EQ(usable, row.usable);
    EXPECT_EQ(p11::CallCount("C_GetSlotList") > 0, row.rebuildsSlots);
}

// A single invalid-handle or device-error answer gives 0xA211 without a rebuild. The same answer
// twice in a row gives 0 and "not usable" after a slot rebuild. Already logged in counts as
// usable, and any other error gives 0xA137.
const TestSessionRow kTestSessionRows[] = {
    {"Usable", {}, 0, 1, false},
    {"AlreadyLoggedIn", {CKR_USER_ALREADY_LOGGED_IN}, 0, 1, false},
    {"TerminalRebooted", {CKR_DEVICE_ERROR}, 0xA211, 0, false},
    {"InvalidThenOk", {CKR_SESSION_HANDLE_INVALID}, 0xA211, 0, false},
    {"CardPulled", {CKR_SESSION_HANDLE_INVALID, CKR_SESSION_HANDLE_INVALID}, 0, 0, true},
    {"DeviceTwice", {CKR_DEVICE_ERROR, CKR_DEVICE_ERROR}, 0, 0, true},
    {"OtherError", {CKR_FUNCTION_FAILED}, 0xA137, 0, false},
};
INSTANTIATE_TEST_SUITE_P(Answers, TestSessionTest, ::testing::ValuesIn(kTestSessionRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- PIN -----

TEST_F(CryptoTest, APinIsPresentedAfterALogoutAndNeverTraced)
{
    SessionCrypto* session = Open();
    EXPECT_EQ(CRYPTO_Login(session, "1234"), 0);
    EXPECT_EQ(session->connecte, 1);
    EXPECT_TRUE(p11::LoggedIn(1));
    // Presenting a PIN on a session already logged in logs out first and then logs in again.
    EXPECT_EQ(CRYPTO_Login(session, "1234"), 0) << "logged out first, then in again";
    // A wrong PIN passed in gives 0xA002 and clears connecte.
    EXPECT_EQ(CRYPTO_Login(session, "9999"), 0xA002);
    EXPECT_EQ(session->connecte, 0);
    // No trace line contains either PIN.
    for (const std::string& line : traces_.Lines()) {
        EXPECT_EQ(line.find("1234"), std::string::npos) << line;
        EXPECT_EQ(line.find("9999"), std::string::npos) << line;
    }
}

// keypad is the result the simulated module gives when C_Login is called without a PIN.
struct KeypadRow {
    const char* name;
    CK_RV keypad;
    NOLT_ERROR expected;
};

class KeypadTest : public CryptoTest, public ::testing::WithParamInterface<KeypadRow> {};

TEST_P(KeypadTest, WithoutAPinTheKeypadAsks)
{
    SessionCrypto* session = Open();
    p11::SetKeypadResult(GetParam().keypad);
    // Without a PIN, C_Login is called exactly once and the keypad's result is converted. An
    // incorrect keypad PIN gives 0xA003, not the 0xA002 of a PIN passed in.
    EXPECT_EQ(CRYPTO_Login(session, nullptr), GetParam().expected);
    EXPECT_EQ(p11::CallCount("C_Login"), 1u);
}

const KeypadRow kKeypadRows[] = {
    {"Ok", CKR_OK, 0},
    {"PinIncorrect", CKR_PIN_INCORRECT, 0xA003},
    {"PinLocked", CKR_PIN_LOCKED, 0xA001},
    {"Cancelled", CKR_FUNCTION_CANCELED, 0xA137},
};
INSTANTIATE_TEST_SUITE_P(Answers, KeypadTest, ::testing::ValuesIn(kKeypadRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CryptoTest, AlreadyLoggedInWithoutAPinPresentsNothing)
{
    SessionCrypto* session = Open();
    ASSERT_EQ(CRYPTO_Login(session, "1234"), 0);
    p11::ClearCalls();
    // On a session already logged in, an empty PIN presents nothing, just as a null one would.
    EXPECT_EQ(CRYPTO_Login(session, ""), 0);
    EXPECT_EQ(p11::CallCount("C_Login"), 0u);
    EXPECT_TRUE(Contains(Nolt(), "Code porteur deja present\xE9 \xE0 la crypto"));
}

TEST_F(CryptoTest, TheSessionStateIsCheckedBeforeTheKeypad)
{
    SessionCrypto* session = Open();
    p11::Script("C_GetSessionInfo", CKR_DEVICE_REMOVED);
    // With no PIN, the session state is read first. A removed device gives 0xA00D before the
    // keypad is ever used.
    EXPECT_EQ(CRYPTO_Login(session, nullptr), 0xA00D);
    EXPECT_EQ(p11::CallCount("C_Login"), 0u);
}

TEST_F(CryptoTest, LoginBeforeTheStartIs0xA142)
{
    SessionCrypto record{};
    // Before CRYPTO_initLib, logging in on a value-initialised record answers 0xA142.
    EXPECT_EQ(CRYPTO_Login(&record, "1234"), 0xA142);
}

// ----- certificates -----

struct CertificateRow {
    const char* name;
    uint8_t type;
    // The number of certificate objects under the label; type 1 reads the signature label and type
    // 2 the authentication label.
    int objects; // carrying the type's label
    NOLT_ERROR expected;
};

class CertificateTest : public CryptoTest, public ::testing::WithParamInterface<CertificateRow> {};

TEST_P(CertificateTest, ReadsTheOneObjectOfTheLabel)
{
    const CertificateRow& row = GetParam();
    // Type 3 takes the signature label here, but it is refused before any search.
    const std::string label = row.type == 2 ? "Certificat d'Authentification CPS" : "Certificat de Signature CPS";
    // The last byte carries the row's type, so reads under the two labels can be told apart.
    const p11::Bytes der = {0x30, 0x82, 0x01, 0x0A, 0x02, 0x01, static_cast<uint8_t>(row.type)};
    for (int i = 0; i < row.objects; ++i) p11::AddObject({label, CKO_CERTIFICATE, der, false});
    // A data object with the same label is added in every row. Rows with one certificate still
    // read exactly one object, so the search filters on class as well as label.
    p11::AddObject({label, CKO_DATA, {1, 2, 3}, false});
    SessionCrypto* session = Open();
    p11::ClearCalls();
    // The outputs start at values the function must overwrite.
    uint16_t length = 99;
    uint8_t* bytes = nullptr;
    int handle = -1;
    EXPECT_EQ(CRYPTO_LireCertificat(session, row.type, &length, &bytes, &handle), row.expected);
    if (row.type == 3) {
        EXPECT_TRUE(p11::Calls().empty()) << "no PKCS#11 call for a bad type";
        return;
    }
    // C_FindObjectsFinal is called once in every row, failures included.
    EXPECT_EQ(p11::CallCount("C_FindObjectsFinal"), 1u) << "the search is always finished";
    const std::vector<p11::Call> calls = p11::Calls();
    ASSERT_FALSE(calls.empty());
    // The first call is C_FindObjectsInit. Its template holds CKA_CLASS (0x0) with an 8-byte value
    // and CKA_LABEL (0x3) with the label's length and text.
    EXPECT_NE(calls[0].details.find(" 0x0/8 "), std::string::npos) << "an 8-byte CKA_CLASS: " << calls[0].details;
    EXPECT_NE(calls[0].details.find("0x3/" + std::to_string(label.size()) + "=" + label), std::string::npos);
    if (row.expected == 0) {
        ASSERT_EQ(length, der.size());
        EXPECT_EQ(p11::Bytes(bytes, bytes + length), der);
        // On success the certificate gets a registered handle, which is freed once.
        EXPECT_EQ(testHandle(handle), 0);
        EXPECT_EQ(libererHandle(handle), 0);
    } else {
        // On failure the length is 0, the bytes are null and no handle is left registered.
        EXPECT_EQ(length, 0);
        EXPECT_EQ(bytes, nullptr);
        EXPECT_EQ(NoltNombreHandles(), 0);
    }
}

// No match and two matches both give 0xA004; only exactly one certificate is read.
const CertificateRow kCertificateRows[] = {
    {"SignatureNone", 1, 0, 0xA004}, {"SignatureOne", 1, 1, 0},
    {"SignatureTwo", 1, 2, 0xA004},  {"AuthenticationNone", 2, 0, 0xA004},
    {"AuthenticationOne", 2, 1, 0},  {"AuthenticationTwo", 2, 2, 0xA004},
    {"BadType", 3, 1, 0xA00E},
};
INSTANTIATE_TEST_SUITE_P(Objects, CertificateTest, ::testing::ValuesIn(kCertificateRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CryptoTest, TwoCertificatesAreTracedWithTheirCount)
{
    p11::AddObject({"Certificat de Signature CPS", CKO_CERTIFICATE, {1}, false});
    p11::AddObject({"Certificat de Signature CPS", CKO_CERTIFICATE, {2}, false});
    SessionCrypto* session = Open();
    uint16_t length = 0;
    uint8_t* bytes = nullptr;
    int handle = 0;
    EXPECT_EQ(CRYPTO_LireCertificat(session, 1, &length, &bytes, &handle), 0xA004);
    EXPECT_TRUE(Contains(Nolt(), "Erreur, 2 certificats de signature CPS ont \xE9t\xE9 trouv\xE9s"));
}

TEST_F(CryptoTest, AFailedSearchIsStillFinished)
{
    p11::AddObject({"Certificat de Signature CPS", CKO_CERTIFICATE, {1}, false});
    SessionCrypto* session = Open();
    // C_FindObjects fails while C_FindObjectsInit succeeded.
    p11::Script("C_FindObjects", CKR_DEVICE_ERROR);
    uint16_t length = 0;
    uint8_t* bytes = nullptr;
    int handle = 0;
    EXPECT_EQ(CRYPTO_LireCertificat(session, 1, &length, &bytes, &handle), 0xA00D);
    EXPECT_EQ(p11::CallCount("C_FindObjectsFinal"), 1u);
    // A second read succeeds, so the failed search left no find operation active in the session.
    EXPECT_EQ(CRYPTO_LireCertificat(session, 1, &length, &bytes, &handle), 0) << "no operation left active";
    libererHandle(handle);
}

TEST_F(CryptoTest, CertificatesOver8000BytesAndAFailedValueReadAreRefused)
{
    p11::AddObject({"Certificat de Signature CPS", CKO_CERTIFICATE, p11::Bytes(8001, 0x30), false});
    p11::AddObject({"Certificat d'Authentification CPS", CKO_CERTIFICATE, p11::Bytes(8000, 0x31), false});
    SessionCrypto* session = Open();
    uint16_t length = 0;
    uint8_t* bytes = nullptr;
    int handle = 0;
    // 8001 bytes are refused and 8000 accepted: the limit is inclusive at 8000.
    EXPECT_EQ(CRYPTO_LireCertificat(session, 1, &length, &bytes, &handle), 0xA004);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(CRYPTO_LireCertificat(session, 2, &length, &bytes, &handle), 0);
    EXPECT_EQ(length, 8000);
    libererHandle(handle);

    // The two scripted answers go to the two value reads, the length first and then the bytes.
    p11::Script("C_GetAttributeValue", CKR_OK); // the length
    p11::Script("C_GetAttributeValue", CKR_DEVICE_REMOVED);
    EXPECT_EQ(CRYPTO_LireCertificat(session, 2, &length, &bytes, &handle), 0xA00D);
    // A failed value read leaves no handle registered.
    EXPECT_EQ(NoltNombreHandles(), 0);
}

// ----- versions and conversion -----

// A whole CPS read through the module, traced: every CRYPTO_ function between its entry
// and exit lines, every module call between its start and end lines, in order; the PIN
// in no line.
TEST_F(CryptoTest, AWholeReadTracesEveryFunctionAndCallInOrder)
{
    p11::AddObject({"Certificat d'Authentification CPS", CKO_CERTIFICATE, {0x30, 0x03, 0x02, 0x01, 0x02}, false});
    const std::string in = " => IN";
    const std::string out = " <= OUT";
    ASSERT_EQ(CRYPTO_RechercheLib(), 0);
    ASSERT_EQ(CRYPTO_initLib(), 0);
    SessionCrypto* session = nullptr;
    // Before any open, the session lookup answers 1, not found.
    ASSERT_EQ(CRYPTO_ChercheSession("Lecteur CPS", &session), 1);
    ASSERT_EQ(CRYPTO_ouvrirSession("Lecteur CPS", 1, &session), 0);
    std::uint8_t utilisable = 0;
    ASSERT_EQ(CRYPTO_TestSession(session, &utilisable), 0);
    ASSERT_EQ(CRYPTO_Login(session, "1234"), 0);
    uint16_t length = 0;
    uint8_t* bytes = nullptr;
    int handle = 0;
    ASSERT_EQ(CRYPTO_LireCertificat(session, 2, &length, &bytes, &handle), 0);
    EXPECT_EQ(libererHandle(handle), 0);
    char interface[16] = {};
    char library[16] = {};
    ASSERT_EQ(CRYPTO_LireConfig(interface, sizeof interface, library, sizeof library), 0);
    ASSERT_EQ(CRYPTO_FermerSession(session), 0);
    CRYPTO_FermerSessions();

    // The order shows the certificate search finished with C_FindObjectsFinal before both
    // C_GetAttributeValue calls, and C_Logout before C_Login.
    EXPECT_TRUE(cstest::ContainsInOrder(Nolt(), {"[CRYPTO_RechercheLib]" + in,
                                                 "Tentative de chargement de la librairie cryptolib V5",
                                                 "Chargement de la librairie cryptolib V5",
                                                 "[CRYPTO_RechercheLib]" + out,
                                                 "[CRYPTO_initLib]" + in,
                                                 "C_GetFunctionList start ...",
                                                 "C_GetFunctionList end ...",
                                                 "C_Initialize start ...",
                                                 "C_Initialize end ...",
                                                 "[CRYPTO_initLib]" + out,
                                                 "[CRYPTO_ChercheSession]" + in,
                                                 "[CRYPTO_ChercheSession]" + out,
                                                 "[CRYPTO_ouvrirSession]" + in,
                                                 "[CRYPTO_RechercheSlot]" + in,
                                                 "[CRYPTO_MemorisationSlot]" + in,
                                                 "C_GetSlotList start ...",
                                                 "C_GetSlotList end ...",
                                                 "C_GetSlotList start ...",
                                                 "C_GetSlotList end ...",
                                                 "C_GetSlotInfo start ...",
                                                 "C_GetSlotInfo end ...",
                                                 "[CRYPTO_MemorisationSlot]" + out,
                                                 "[CRYPTO_RechercheSlot]" + out,
                                                 "C_OpenSession start ...",
                                                 "C_OpenSession end ...",
                                                 "[CRYPTO_ouvrirSession]" + out,
                                                 "[CRYPTO_TestSession]" + in,
                                                 "C_GetSessionInfo start ...",
                                                 "C_GetSessionInfo end ...",
                                                 "[CRYPTO_TestSession]" + out,
                                                 "[CRYPTO_Login]" + in,
                                                 "C_Logout start ...",
                                                 "C_Logout end ...",
                                                 "C_Login start ...",
                                                 "C_Login end ...",
                                                 "[CRYPTO_Login]" + out,
                                                 "[CRYPTO_LireCertificat]" + in,
                                                 "C_FindObjectsInit start ...",
                                                 "C_FindObjectsInit end ...",
                                                 "C_FindObjects start ...",
                                                 "C_FindObjects end ...",
                                                 "C_FindObjectsFinal start ...",
                                                 "C_FindObjectsFinal end ...",
                                                 "C_GetAttributeValue start ...",
                                                 "C_GetAttributeValue end ...",
                                                 "C_GetAttributeValue start ...",
                                                 "C_GetAttributeValue end ...",
                                                 "[CRYPTO_LireCertificat]" + out,
                                                 "[CRYPTO_LireConfig]" + in,
                                                 "C_GetInfo start ...",
                                                 "C_GetInfo end ...",
                                                 "[CRYPTO_LireConfig]" + out,
                                                 "[CRYPTO_FermerSession]" + in,
                                                 "C_CloseSession start ...",
                                                 "C_CloseSession end ...",
                                                 "[CRYPTO_FermerSession]" + out,
                                                 "[CRYPTO_FermerSessions]" + in,
                                                 "C_Finalize start ...",
                                                 "C_Finalize end ...",
                                                 "[CRYPTO_FermerSessions]" + out}))
        << ::testing::PrintToString(Nolt());
    // Every module call of the read was framed by its lines.
    for (const std::string& appel : p11::CallNames()) EXPECT_TRUE(Contains(Nolt(), appel + " start ...")) << appel;
    for (const std::string& line : traces_.Lines()) EXPECT_EQ(line.find("1234"), std::string::npos) << line;
}

TEST_F(CryptoTest, VersionsAreMajorDotMinor)
{
    // The first pair is the interface version and the second the library version. Each is written
    // as major, a dot, then minor as a number: {2, 40} gives "2.40".
    p11::SetVersions({2, 40}, {5, 12});
    ASSERT_EQ(CRYPTO_initLib(), 0);
    char interfaceVersion[16] = {};
    char libraryVersion[16] = {};
    EXPECT_EQ(CRYPTO_LireConfig(interfaceVersion, sizeof interfaceVersion, libraryVersion, sizeof libraryVersion), 0);
    EXPECT_STREQ(interfaceVersion, "2.40");
    EXPECT_STREQ(libraryVersion, "5.12");
    CRYPTO_FermerSessions();
    // Once the sessions are closed the layer is no longer started, and reading the versions
    // answers 0xA00E.
    EXPECT_EQ(CRYPTO_LireConfig(interfaceVersion, sizeof interfaceVersion, libraryVersion, sizeof libraryVersion),
              0xA00E);
}

struct ErrRow {
    const char* name;
    CK_RV rv;
    NOLT_ERROR expected;
};

// Conversion needs no module, so this fixture starts from the plain library test without the
// PKCS#11 settings.
class GetErrNoltTest : public cstest::NoltLibraryTest, public ::testing::WithParamInterface<ErrRow> {};

TEST_P(GetErrNoltTest, ConvertsByFamily)
{
    EXPECT_EQ(getErrNolt(GetParam().rv), GetParam().expected);
    const bool unknownLine = Contains(Nolt(), "Code de retour cryptolib inconnu");
    // The unknown-code line is expected only for codes above 0xFFF that fall to 0xA142:
    // CKR_VENDOR_DEFINED (0x80000000) and 0xA100. CKR_OPERATION_ACTIVE is 0x90, so it maps to
    // 0xA142 without the line.
    EXPECT_EQ(unknownLine, GetParam().expected == 0xA142 && GetParam().rv > 0xFFF);
}

// Several codes share one result, such as a missing and an unrecognised token both giving 0xA000.
// The layer's own code 0xA100, passed back in, is treated as unknown.
const ErrRow kErrRows[] = {
    {"TokenNotPresent", CKR_TOKEN_NOT_PRESENT, 0xA000},
    {"TokenNotRecognized", CKR_TOKEN_NOT_RECOGNIZED, 0xA000},
    {"PinLocked", CKR_PIN_LOCKED, 0xA001},
    {"PinIncorrect", CKR_PIN_INCORRECT, 0xA002},
    {"PinLenRange", CKR_PIN_LEN_RANGE, 0xA002},
    {"DeviceRemoved", CKR_DEVICE_REMOVED, 0xA00D},
    {"HostMemory", CKR_HOST_MEMORY, 0xA107},
    {"SessionHandleInvalid", CKR_SESSION_HANDLE_INVALID, 0xA133},
    {"DataLenRange", CKR_DATA_LEN_RANGE, 0xA134},
    {"SignatureInvalid", CKR_SIGNATURE_INVALID, 0xA135},
    {"ObjectHandleInvalid", CKR_OBJECT_HANDLE_INVALID, 0xA136},
    {"UserNotLoggedIn", CKR_USER_NOT_LOGGED_IN, 0xA137},
    {"FunctionRejected", CKR_FUNCTION_REJECTED, 0xA137},
    {"KeyUnextractable", CKR_KEY_UNEXTRACTABLE, 0xA138},
    {"NotInitialized", CKR_CRYPTOKI_NOT_INITIALIZED, 0xA139},
    {"WrappedKeyInvalid", CKR_WRAPPED_KEY_INVALID, 0xA141},
    {"OperationActive", CKR_OPERATION_ACTIVE, 0xA142},
    {"VendorDefined", CKR_VENDOR_DEFINED, 0xA142},
    {"LayerCode", 0xA100, 0xA142},
};
INSTANTIATE_TEST_SUITE_P(Codes, GetErrNoltTest, ::testing::ValuesIn(kErrRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- "no token": the card itself is asked -----

class NoTokenTest : public CryptoTest {
protected:
    void SetUp() override
    {
        CryptoTest::SetUp();
        // A PC/SC reader with the slot's name lets the layer ask the card itself when the module
        // reports no token.
        fakepcsc::AddReader("Lecteur CPS");
        // The module sees no CPS in that reader: no card, or one it does not know.
        p11::SetTokenSource([](const std::string& reader) {
            // Readers other than "Lecteur CPS" still hold a CPS for the module.
            if (reader != "Lecteur CPS") return p11::Token::Cps;
            return fakepcsc::Card(reader) ? p11::Token::OtherCard : p11::Token::Absent;
        });
    }
};

TEST_F(NoTokenTest, NoCardInTheReaderIsCpsAbsent)
{
    ASSERT_EQ(CRYPTO_initLib(), 0);
    SessionCrypto* session = nullptr;
    // After one rebuild and one more try, an empty reader gives 0xA000, and the trace shows the
    // card as absent.
    EXPECT_EQ(CRYPTO_ouvrirSession("Lecteur CPS", 1, &session), 0xA000);
    EXPECT_EQ(p11::CallCount("C_OpenSession"), 2u) << "one rebuild and one more try";
    EXPECT_TRUE(Contains(Nolt(), "EtatCarte = CARTE_ABSENTE (0x03)"));
    EXPECT_TRUE(Contains(Nolt(), "Fin Exclu"));
}

TEST_F(NoTokenTest, ACardThatIsNotACpsIsAnInvalidCps)
{
    // A card is present in the reader but is not one the module knows.
    fakepcsc::InsertCardImage("Lecteur CPS", "orvane1.card");
    ASSERT_EQ(CRYPTO_initLib(), 0);
    SessionCrypto* session = nullptr;
    // Such a card gives 0xA004, and the trace shows it came through getErrNoltWithNomRessourceCPS.
    EXPECT_EQ(CRYPTO_ouvrirSession("Lecteur CPS", 1, &session), 0xA004);
    EXPECT_TRUE(Contains(Nolt(), "[getErrNoltWithNomRessourceCPS  code retour : 0xa004] <= OUT"));
}

} // namespace

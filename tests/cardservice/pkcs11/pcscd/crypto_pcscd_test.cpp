// The test module's slot follows the card in a simulated reader under a real pcscd: a
// session opens while a CPS is in, and "no token" is resolved by asking the card
// itself through the card access library (no card: 0xA000; a card that is not a CPS:
// 0xA004).
#include <gtest/gtest.h>

#include <PCSC/winscard.h>

#include <string>

#include "cardaccess/api/brimsel.h"
#include "cardservice/nolt/base/nolt_globals.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/context/nolt_lecteurs.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/pkcs11/crypto.h"
#include "tests/cardservice/support/nolt_trace_capture.h"
#include "tests/sim/card_image.h"
#include "tests/sim/ifd/pcscd_harness.h"
#include "tests/sim/pkcs11/pkcs11_fake.h"
#include "tests/support/temp_dir.h"

namespace {

namespace p11 = sim::pkcs11;
using cstest::Contains;
using sim::ifd::PcscdEnvironment;
using sim::ifd::PcscdHarness;

// Registers the pcscd environment once for the whole test program, so the harness that `Harness()`
// returns is set up before any test runs; the pointer itself is never used.
const auto* const kPcscd = ::testing::AddGlobalTestEnvironment(new PcscdEnvironment);

constexpr CK_SLOT_ID kSlot = 3;

const std::string kCps = std::string(CARDSIM_FIXTURE_DIR) + "/cps-r.card";
const std::string kOrvane = std::string(CARDSIM_FIXTURE_DIR) + "/orvane1.card";

// What pcscd shows in `reader`, the way a CPS middleware would judge it: no card, a
// card with the CPS's answer to reset, or another card.
p11::Token TokenSeenByPcscd(const std::string& reader)
{
    // Static, so the CPS image is read only on the first query, and every later query compares
    // against that same answer to reset.
    static const sim::Bytes cpsAtr = sim::LoadCardImage(kCps).top.GetHex("atr");
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return p11::Token::Absent;
    // The state starts zeroed and marked unaware, so a zero timeout reports the reader's present
    // state at once instead of waiting for a change.
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const LONG rv = SCardGetStatusChange(context, 0, &state, 1);
    SCardReleaseContext(context);
    // A failed context, a failed status query and an empty reader all count as no token.
    if (rv != SCARD_S_SUCCESS || !(state.dwEventState & SCARD_STATE_PRESENT)) return p11::Token::Absent;
    const sim::Bytes atr(state.rgbAtr, state.rgbAtr + state.cbAtr);
    return atr == cpsAtr ? p11::Token::Cps : p11::Token::OtherCard;
}

// Closes sessions before freeing the slots they belong to, then ends the card access library and
// frees handles and the reader table, leaving the globals and application name as a fresh process
// would have them.
void RemiseAZero()
{
    CRYPTO_FermerSessions();
    CRYPTO_LibererSlots();
    FinBrimsel();
    NoltLibererTousHandles();
    NoltLibererTableLecteurs();
    NoltGlobalesParDefaut();
    NoltConstruireNomApplication();
}

class CryptoPcscd : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness.ResetReaders();
        RemiseAZero();
        // The fake module is reset after the layer so no stale slot survives; only then is the one
        // slot bound to the simulated reader's pcscd name.
        p11::Reset();
        lecteur = harness.Reader(0).pcscName;
        p11::AddSlot(kSlot, lecteur);
        // The fake asks pcscd on every query, so the slot's token changes as cards go in and out.
        p11::SetTokenSource(TokenSeenByPcscd);
    }
    void TearDown() override
    {
        RemiseAZero();
        // Runs after the reset, so problems the module saw while sessions were closing are
        // reported too.
        for (const std::string& probleme : p11::Problems()) ADD_FAILURE() << "PKCS#11 module: " << probleme;
    }

    void Inserer(const std::string& carte)
    {
        harness.Reader(0).control.InsertCard(carte);
        // A failed wait ends only this helper, not the calling test.
        ASSERT_TRUE(harness.WaitForCard(0, true));
    }
    void Retirer()
    {
        harness.Reader(0).control.RemoveCard();
        ASSERT_TRUE(harness.WaitForCard(0, false));
    }
    // Opens a session on the reader's slot; a session that opened is closed again.
    NOLT_ERROR Ouvrir()
    {
        SessionCrypto* session = nullptr;
        const NOLT_ERROR code = CRYPTO_ouvrirSession(lecteur.c_str(), modeAcces, &session);
        // A session must come back exactly when the code is zero.
        EXPECT_EQ(session != nullptr, code == 0);
        if (session) {
            EXPECT_EQ(CRYPTO_FermerSession(session), 0);
        }
        return code;
    }

    // What the module's last C_OpenSession answered.
    static CK_RV DerniereOuverture()
    {
        // If no C_OpenSession was recorded, the answer is CKR_GENERAL_ERROR.
        CK_RV rv = CKR_GENERAL_ERROR;
        for (const p11::Call& appel : p11::Calls())
            if (appel.function == "C_OpenSession") rv = appel.rv;
        return rv;
    }

    PcscdHarness& harness = PcscdEnvironment::Harness();
    std::string lecteur;
    // Stays zero until the test copies the mode that `rechercheRessource` reports.
    std::uint16_t modeAcces = 0;
    testsupport::TempDir reglages_;
    // Points the layer at the test module through a settings file that lasts only as long as the
    // fixture.
    testsupport::ScopedEnv settings_{
        "CORDALIS_SETTINGS",
        reglages_.Write("settings.ini",
                        std::string("[torvex]\nLibraryDir=\n[nolt]\npkcs11_module=") + PKCS11_DOUBLE_MODULE + "\n")};
    cstest::NoltTraceCapture traces_;
};

TEST_F(CryptoPcscd, TheSlotFollowsTheCardInAndOutOfTheReader)
{
    Inserer(kCps);
    InfosLecteur infos{};
    ASSERT_EQ(rechercheRessource(lecteur.c_str(), kTypeCps, &infos), 0);
    ASSERT_EQ(std::string(infos.nom), lecteur);
    modeAcces = infos.mode_acces;
    ASSERT_EQ(CRYPTO_initLib(), 0);

    EXPECT_EQ(Ouvrir(), 0) << "a CPS in the reader";
    EXPECT_EQ(p11::CallCount("C_OpenSession"), 1u);
    EXPECT_EQ(DerniereOuverture(), CKR_OK);

    Retirer();
    // Cleared so the trace checks below see only what this open logged.
    traces_.Clear();
    EXPECT_EQ(Ouvrir(), NOLT_ERR_CPS_ABS) << "the CPS pulled out";
    // The count is cumulative: one call from the first open, plus two during this failed one,
    // giving 3.
    EXPECT_EQ(p11::CallCount("C_OpenSession"), 3u) << "one rebuild of the slots and one more try";
    EXPECT_EQ(DerniereOuverture(), CKR_TOKEN_NOT_PRESENT);
    EXPECT_TRUE(Contains(traces_.Messages("NOLT"), "EtatCarte = CARTE_ABSENTE (0x03)"));
    EXPECT_TRUE(Contains(traces_.Messages("NOLT"), "Fin Exclu"));
    EXPECT_EQ(CRYPTO_NombreSessions(), 0u);

    Inserer(kCps);
    EXPECT_EQ(Ouvrir(), 0) << "the CPS put back";
    EXPECT_EQ(DerniereOuverture(), CKR_OK);

    // The CPS is removed first because the reader holds one card at a time.
    Retirer();
    Inserer(kOrvane);
    traces_.Clear();
    EXPECT_EQ(Ouvrir(), NOLT_ERR_CPS_INVALIDE) << "a card that is not a CPS";
    EXPECT_EQ(DerniereOuverture(), CKR_TOKEN_NOT_RECOGNIZED);
    EXPECT_TRUE(Contains(traces_.Messages("NOLT"), "[getErrNoltWithNomRessourceCPS  code retour : 0xa004] <= OUT"));
    EXPECT_TRUE(Contains(traces_.Messages("NOLT"), "Fin Exclu"));
    EXPECT_EQ(CRYPTO_NombreSessions(), 0u);
    EXPECT_EQ(p11::OpenSessions(), 0u);
}

} // namespace

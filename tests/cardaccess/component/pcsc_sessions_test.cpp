// Sessions, exclusivity and contexts emulated on PC/SC readers (codes 177 to 180).
#include <gmock/gmock.h>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/pcsc/connection.h"
#include "cardaccess/pcsc/pcsc_codes.h"
#include "cardaccess/pcsc/pcsc_per_reader.h"
#include "cardaccess/pcsc/reader_table.h"
#include "cardaccess/pcsc/sessions.h"
#include "tests/cardaccess/component/pcsc_fixture.h"

using fakepcsc::Fn;

namespace {

// Each test starts with Lecteur A registered and holding a CPS card, with no session open.
class PcscSessionsTest : public PcscLibraryTest {
protected:
    void SetUp() override
    {
        PcscLibraryTest::SetUp();
        fakepcsc::AddReader("Lecteur A");
        fakepcsc::InsertCardImage("Lecteur A", "cps-r.card");
        num_ = Register("Lecteur A");
    }
    uint16_t num_ = 0;
};

TEST_F(PcscSessionsTest, FirstSessionConnectsAndLastOneDisconnects)
{
    uint16_t first = 0, second = 0;
    uint8_t index = 0;
    // The first session connects the reader, and the index it returns equals the reader number.
    ASSERT_EQ(OuvrirSessionPCSC(num_, "APPLI1", &first, &index), 0);
    EXPECT_EQ(index, num_);
    EXPECT_TRUE(EstConnecte(num_));
    ASSERT_EQ(OuvrirSessionPCSC(num_, "APPLI2", &second, &index), 0);
    // Session numbers follow one another. Opening a second session under an application name
    // already open answers 178 and zeroes the number.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(OuvrirSessionPCSC(num_, "APPLI1", &second, &index), 178);
    EXPECT_EQ(second, 0);
    // Both sessions share a single PC/SC context.
    EXPECT_EQ(fakepcsc::OpenContexts(), 1u);

    EXPECT_EQ(FermerSessionPCSC(num_, first), 0);
    EXPECT_TRUE(EstConnecte(num_));
    // Closing a session a second time answers 179. Closing the last open session disconnects the
    // reader and releases its context and card handle.
    EXPECT_EQ(FermerSessionPCSC(num_, first), 179) << "already closed";
    EXPECT_EQ(FermerSessionPCSC(num_, first + 1), 0);
    EXPECT_FALSE(EstConnecte(num_));
    EXPECT_EQ(fakepcsc::OpenContexts(), 0u);
    EXPECT_EQ(fakepcsc::OpenHandles(), 0u);
}

TEST_F(PcscSessionsTest, ExclusivityErrorTable)
{
    uint16_t session = 0, other = 0;
    uint8_t index = 0;
    // Before any session the reader is not connected, so beginning exclusivity answers 179.
    EXPECT_EQ(DebutExcluPCSC(num_, 1), 179) << "not connected";
    ASSERT_EQ(OuvrirSessionPCSC(num_, "APPLI1", &session, &index), 0);
    ASSERT_EQ(OuvrirSessionPCSC(num_, "APPLI2", &other, &index), 0);

    EXPECT_EQ(DebutExcluPCSC(num_, 99), 179) << "unknown session";
    // A failed begin leaves the reader free, with exclusivity 0.
    EXPECT_EQ(ExclusiviteLecteurPCSC(num_), 0) << "left free";

    fakepcsc::ClearCalls();
    EXPECT_EQ(DebutExcluPCSC(num_, session), 0);
    EXPECT_EQ(CountCalls(Fn::BeginTransaction), 1u);
    EXPECT_TRUE(TableLecteurs[PositionParNumero(num_)].flags & FLAG_TRANSACTION);
    EXPECT_EQ(DebutExcluPCSC(num_, other), 177);
    // While one session holds exclusivity, the other cannot take it and the holder cannot close:
    // both answer 177.
    EXPECT_EQ(FermerSessionPCSC(num_, session), 177);

    const uint8_t context[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    uint16_t length = sizeof context;
    // Context reads and writes answer 180 for a session that does not hold exclusivity.
    EXPECT_EQ(EcrireContextePCSC(num_, other, context, &length), 180);
    EXPECT_EQ(EcrireContextePCSC(num_, session, context, &length), 0);
    uint8_t read[10] = {};
    length = sizeof read;
    EXPECT_EQ(LireContextePCSC(num_, other, read, &length), 180);
    EXPECT_EQ(LireContextePCSC(num_, session, read, &length), 0);
    EXPECT_EQ(length, 10);
    EXPECT_THAT(read, ::testing::ElementsAreArray(context));
    uint8_t small[4] = {};
    length = sizeof small;
    // The stored context is 10 bytes and the buffer holds 4, so the read answers 101.
    EXPECT_EQ(LireContextePCSC(num_, session, small, &length), 101) << "a larger context is refused";

    EXPECT_EQ(FinExcluPCSC(num_), 0);
    EXPECT_EQ(CountCalls(Fn::EndTransaction), 1u);
    EXPECT_FALSE(TableLecteurs[PositionParNumero(num_)].flags & FLAG_TRANSACTION);
    EXPECT_EQ(FermerSessionPCSC(num_, session), 0);
    EXPECT_EQ(FermerSessionPCSC(num_, other), 0);
    // Once both sessions are closed the reader is disconnected again, so ending exclusivity
    // answers 179.
    EXPECT_EQ(FinExcluPCSC(num_), 179) << "not connected any more";
}

TEST_F(PcscSessionsTest, ExclusivityAfterADirectHandleWasDroppedHoldsATransaction)
{
    uint16_t session = 0;
    uint8_t index = 0;
    ASSERT_EQ(OuvrirSessionPCSC(num_, "APPLI1", &session, &index), 0);
    ASSERT_EQ(DebutExcluPCSC(num_, session), 0);
    ASSERT_EQ(FinExcluPCSC(num_), 0);
    const EntreeLecteurPCSC& entry = TableLecteurs[PositionParNumero(num_)];
    // Ending exclusivity releases the transaction and also drops the card handle.
    EXPECT_EQ(entry.hdlCarte, 0u) << "the DIRECT handle is dropped with the transaction";
    fakepcsc::ClearCalls();
    ASSERT_EQ(DebutExcluPCSC(num_, session), 0);
    // Beginning exclusivity again reconnects once, SHARED, and takes the transaction again.
    EXPECT_EQ(CountCalls(Fn::Connect), 1u);
    EXPECT_EQ(CountCalls(Fn::BeginTransaction), 1u) << "exclusivity is never reported without the transaction";
    EXPECT_TRUE(entry.flags & FLAG_TRANSACTION);
    EXPECT_TRUE(entry.flags & FLAG_SHARED);
}

TEST_F(PcscSessionsTest, ResetCardOnBeginTransactionReconnectsAndRaisesTheCounter)
{
    uint16_t session = 0;
    uint8_t index = 0;
    ASSERT_EQ(OuvrirSessionPCSC(num_, "APPLI1", &session, &index), 0);
    const EntreeLecteurPCSC& entry = TableLecteurs[PositionParNumero(num_)];
    const uint8_t counter = entry.compteur;
    // Two reset answers give three BeginTransaction calls and a disconnection after each reset.
    // The card counter still rises by one only, wrapping as a uint8_t, so 255 becomes 0.
    fakepcsc::ForceResult(Fn::BeginTransaction, static_cast<LONG>(SCARD_W_RESET_CARD), 2);
    fakepcsc::ClearCalls();
    EXPECT_EQ(DebutExcluPCSC(num_, session), 0);
    EXPECT_EQ(CountCalls(Fn::BeginTransaction), 3u);
    EXPECT_EQ(CountCalls(Fn::Disconnect), 2u);
    EXPECT_TRUE(entry.flags & FLAG_TRANSACTION);
    EXPECT_TRUE(entry.flags & FLAG_SHARED) << "the reset card is reconnected SHARED";
    EXPECT_EQ(entry.etatCarte, 1);
    EXPECT_EQ(entry.compteur, static_cast<uint8_t>(counter + 1));
}

TEST_F(PcscSessionsTest, ImplicitModeOpensBrimsel02AndTakesTheTransactionOnce)
{
    // In mode 1 the first implicit call opens the BRIMSEL02 session, records it as the implicit
    // session and takes the transaction. The second call takes nothing more, so there is one
    // BeginTransaction in all.
    G_Brimsel.modeAcces = 1;
    fakepcsc::ClearCalls();
    EXPECT_EQ(GestionImplicitePCSC(num_), 0);
    EXPECT_EQ(GestionImplicitePCSC(num_), 0);
    EXPECT_EQ(CountCalls(Fn::BeginTransaction), 1u);
    const DonneesPcscLecteur* data = DonneesPcscDuLecteur(num_);
    ASSERT_EQ(data->sessions.sessions.size(), 1u);
    EXPECT_EQ(data->sessions.sessions[0].nomApplication, "BRIMSEL02");
    EXPECT_EQ(data->sessionImplicite, data->sessions.sessions[0].numero);
    EXPECT_EQ(data->sessions.exclusivite, 1);

    G_Brimsel.modeAcces = 2;
    // In mode 2 the call also answers 0.
    EXPECT_EQ(GestionImplicitePCSC(num_), 0);
    G_Brimsel.modeAcces = 1; // FinBrimsel ends the implicit session
}

// The library's end powers every started card off while its exclusivity is still held,
// then ends the exclusivity and the implicit session, reader after reader, and releases
// every handle and context.
TEST_F(PcscLibraryTest, LibraryEndPowersEveryStartedCardOff)
{
    fakepcsc::AddReader("Lecteur A");
    fakepcsc::AddReader("Lecteur B");
    fakepcsc::InsertCardImage("Lecteur A", "cps-r.card");
    fakepcsc::InsertCardImage("Lecteur B", "orvane2-r.card");
    for (const char* reader : {"Lecteur A", "Lecteur B"}) {
        uint16_t num = 0;
        // Registering and powering on with L_On is enough for the reader to report exclusivity 1.
        ASSERT_EQ(L_Init(reader, 0, 0, 0, &num), 0);
        uint8_t atr[32];
        uint16_t length = sizeof atr;
        ASSERT_EQ(L_On(num, atr, &length), 0);
        ASSERT_EQ(ExclusiviteLecteurPCSC(num), 1);
    }
    fakepcsc::ClearCalls();

    EXPECT_EQ(FinBrimsel(), 0);
    EXPECT_EQ(fakepcsc::OpenHandles(), 0u);
    EXPECT_EQ(fakepcsc::OpenContexts(), 0u);
    // Each card's power-off (a disconnection that takes the card out, as the readers
    // allow) came while its reader's transaction was held, before the transaction's end.
    std::vector<std::string> steps;
    // A power-off counts only as a successful disconnection with the eject disposition;
    // transaction ends are counted from every EndTransaction call.
    for (const fakepcsc::Call& call : fakepcsc::Calls()) {
        if (call.fn == Fn::Disconnect &&
            call.details.find("disposition " + std::to_string(SCARD_EJECT_CARD)) != std::string::npos &&
            call.result == SCARD_S_SUCCESS)
            steps.push_back("off");
        if (call.fn == Fn::EndTransaction) steps.push_back("end");
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"off", "end", "off", "end"}));
}

// A connection asked on a reader entry without a context fails under the module's own
// code, which converts as the invalid handle it stands for (0x9008, internal error) and
// is not taken for a lost service.
TEST_F(PcscSessionsTest, AConnectionWithoutContextFailsWithoutCountingAsALostService)
{
    const int position = PositionParNumero(num_);
    ASSERT_GE(position, 0);
    EntreeLecteurPCSC& entree = TableLecteurs[position];
    const SCARDCONTEXT contexte = entree.contexte;
    // The context is cleared only for this one call and restored at once, so the fixture's
    // FinBrimsel can still release it.
    entree.contexte = 0;
    fakepcsc::ClearCalls();
    const LONG rc = usPCSC_SCARDCONNECT_Retry(position, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, 3);
    entree.contexte = contexte;
    EXPECT_EQ(CodePcsc(rc), kErreurSansContexte);
    EXPECT_TRUE(fakepcsc::Calls().empty()) << "nothing asked of PC/SC";
    // The record of converted codes is cleared before the conversion, so PerteServiceConvertie
    // reflects only this conversion, and cleared again afterwards so nothing carries over.
    OublieCodesConvertis();
    EXPECT_EQ(usPCSC_ConvCode(rc, false), PCSCERR_INTERNE);
    EXPECT_FALSE(PerteServiceConvertie());
    OublieCodesConvertis();
}

} // namespace

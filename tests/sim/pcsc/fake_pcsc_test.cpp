/*
 * Exercises the fake PC/SC through its function table, each test on a freshly reset fake set up by
 * the fixture. The tests cover reader listing, connection and protocol rules, card events and the
 * event counter, status and attributes, transactions between handles, forced results and service
 * restarts. The FakePcsc helpers check each call's expected code, and render Transmit answers and
 * error codes as comparable text so one EXPECT_EQ covers both. Tests that leave problems behind on
 * purpose turn strict mode off before they end, because TearDown reports problems only in strict
 * mode.
 */
#include "tests/sim/pcsc/fake_pcsc.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <reader.h>

#include "tests/sim/card_image.h"
#include "tests/sim/card_models.h"
#include "tests/sim/pcsc/fake_pcsc_fixture.h"
#include "tests/support/temp_dir.h"

using sim::Bytes;

namespace {

// The full reader names are matched exactly, and they appear verbatim in the fake's problem
// messages.
constexpr char kReaderA[] = "Reader A 00 00";
constexpr char kReaderB[] = "Reader B 01 00";

class FakePcsc : public FakePcscTest {
protected:
    // EXPECT rather than ASSERT: on failure the test goes on with a context of 0.
    SCARDCONTEXT Context()
    {
        SCARDCONTEXT context = 0;
        EXPECT_EQ(pcsc.SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context), SCARD_S_SUCCESS);
        return context;
    }

    SCARDHANDLE Connect(SCARDCONTEXT context, const char* reader, DWORD share = SCARD_SHARE_SHARED,
                        LONG expected = SCARD_S_SUCCESS, DWORD protocols = SCARD_PROTOCOL_T0)
    {
        // When the call does not set the handle, the caller gets 0.
        SCARDHANDLE handle = 0;
        DWORD active = 99;
        EXPECT_EQ(pcsc.SCardConnect(context, reader, share, protocols, &handle, &active), expected) << reader;
        return handle;
    }

    // The answer in hexadecimal, or the PC/SC code as "rc XXXXXXXX".
    std::string Transmit(SCARDHANDLE handle, const std::string& command, DWORD capacity = 265)
    {
        const Bytes apdu = sim::Hex(command);
        BYTE response[300];
        // In/out length: the capacity goes in, and the answer's length comes back only on success.
        // The response array of 300 bytes bounds any capacity a test may pass.
        DWORD length = capacity;
        const LONG rc = pcsc.SCardTransmit(handle, SCARD_PCI_T0, apdu.data(), static_cast<DWORD>(apdu.size()), nullptr,
                                           response, &length);
        if (rc != SCARD_S_SUCCESS) return "rc " + std::to_string(static_cast<std::uint32_t>(rc));
        return sim::ToHex(Bytes(response, response + length));
    }

    static std::string Rc(LONG rc) { return "rc " + std::to_string(static_cast<std::uint32_t>(rc)); }

    LONG Attribute(SCARDHANDLE handle, DWORD attribute, Bytes& value)
    {
        BYTE buffer[64];
        DWORD length = sizeof buffer;
        const LONG rc = pcsc.SCardGetAttrib(handle, attribute, buffer, &length);
        // A failed call leaves `value` empty, so the cases can expect Bytes{}.
        value.assign(buffer, buffer + (rc == SCARD_S_SUCCESS ? length : 0));
        return rc;
    }
};

// SCardListReaders() is size-then-fill: the size first, then the names as a
// multi-string; a short buffer gives SCARD_E_INSUFFICIENT_BUFFER and the size.
TEST_F(FakePcsc, ListsReadersSizeThenFill)
{
    const SCARDCONTEXT context = Context();
    DWORD length = 0;
    // With no readers the size query still reports a length of 1.
    EXPECT_EQ(pcsc.SCardListReaders(context, nullptr, nullptr, &length), SCARD_E_NO_READERS_AVAILABLE);
    EXPECT_EQ(length, 1u);

    fakepcsc::AddReader(kReaderA);
    fakepcsc::AddReader(kReaderB);
    // Two 14-character names, each with its NUL, plus the closing NUL: 31 bytes.
    const std::string expected = std::string(kReaderA) + '\0' + kReaderB + '\0' + '\0';
    EXPECT_EQ(pcsc.SCardListReaders(context, nullptr, nullptr, &length), SCARD_S_SUCCESS);
    EXPECT_EQ(length, expected.size());

    char names[64];
    // 10 is below 31, so nothing is copied and the needed size comes back.
    DWORD small = 10;
    EXPECT_EQ(pcsc.SCardListReaders(context, nullptr, names, &small), SCARD_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(small, expected.size());
    // `length` still holds 31 from the size query, which is enough.
    EXPECT_EQ(pcsc.SCardListReaders(context, nullptr, names, &length), SCARD_S_SUCCESS);
    EXPECT_EQ(std::string(names, length), expected);

    char* allocated = nullptr;
    // The buffer argument is the address of `allocated`, which receives the fake's copy.
    DWORD automatic = SCARD_AUTOALLOCATE;
    EXPECT_EQ(pcsc.SCardListReaders(context, nullptr, reinterpret_cast<LPSTR>(&allocated), &automatic),
              SCARD_S_SUCCESS);
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(std::string(allocated, automatic), expected);
    EXPECT_EQ(pcsc.SCardFreeMemory(context, allocated), SCARD_S_SUCCESS);

    // The test relies on context + 1 being unknown to the fake.
    EXPECT_EQ(pcsc.SCardListReaders(context + 1, nullptr, nullptr, &length), SCARD_E_INVALID_HANDLE);
    EXPECT_EQ(pcsc.SCardReleaseContext(context), SCARD_S_SUCCESS);
    EXPECT_EQ(fakepcsc::OpenContexts(), 0u);
    // Failing calls are logged too: five ListReaders calls come before FreeMemory and one more
    // after it.
    EXPECT_EQ(fakepcsc::CallNames(),
              (std::vector<std::string>{"SCardEstablishContext", "SCardListReaders", "SCardListReaders",
                                        "SCardListReaders", "SCardListReaders", "SCardListReaders", "SCardFreeMemory",
                                        "SCardListReaders", "SCardReleaseContext"}));
}

// Connections follow pcsc-lite: card connections need a powered card and a protocol
// the ATR offers; DIRECT connections need neither; commands reach the hosted card.
TEST_F(FakePcsc, ConnectsAndTransmitsToTheHostedCard)
{
    fakepcsc::AddReader(kReaderA);
    fakepcsc::AddReader(kReaderB);
    sim::CardSimulator* card = fakepcsc::InsertCardImage(kReaderA, "cps-r.card");
    const SCARDCONTEXT context = Context();

    SCARDHANDLE handle = 0;
    DWORD active = 0;
    ASSERT_EQ(pcsc.SCardConnect(context, kReaderA, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, &handle, &active),
              SCARD_S_SUCCESS);
    EXPECT_EQ(active, static_cast<DWORD>(SCARD_PROTOCOL_T0));
    // Selecting 2F00 leaves 0x14 response bytes pending.
    EXPECT_EQ(Transmit(handle, "A0 A4 00 00 02 2F 00"), "9F 14");
    // GET RESPONSE needs 0x14 + 2 = 22 bytes, more than the capacity of 10. The command still
    // reaches the card, which is why the card's log holds three commands.
    EXPECT_EQ(Transmit(handle, "A0 C0 00 00 14", 10), Rc(SCARD_E_INSUFFICIENT_BUFFER));
    EXPECT_EQ(Transmit(handle, "A0 B0 00 00 0C"), "79 0A 4F 08 80 25 00 00 01 01 00 01 90 00");
    ASSERT_EQ(card->Log().size(), 3u);
    EXPECT_EQ(sim::ToHex(card->Log()[0].command), "A0 A4 00 00 02 2F 00");
    // A Transmit call's details read "command -> answer".
    EXPECT_EQ(fakepcsc::Calls().back().details, "A0 B0 00 00 0C -> 79 0A 4F 08 80 25 00 00 01 01 00 01 90 00");

    const Bytes select = sim::Hex("A0 A4 00 00 02 3F 00");
    BYTE response[8];
    DWORD length = sizeof response;
    // A T=1 PCI on a T=0 connection is refused before the card sees it.
    EXPECT_EQ(pcsc.SCardTransmit(handle, SCARD_PCI_T1, select.data(), 7, nullptr, response, &length),
              SCARD_E_PROTO_MISMATCH);

    // Empty reader: no card connection, but a DIRECT one without protocol.
    Connect(context, kReaderB, SCARD_SHARE_SHARED, SCARD_E_NO_SMARTCARD);
    // A DIRECT connection to an empty reader, with protocols 0, succeeds, but sending on it gives
    // SCARD_E_NO_SMARTCARD.
    const SCARDHANDLE direct = Connect(context, kReaderB, SCARD_SHARE_DIRECT, SCARD_S_SUCCESS, 0);
    EXPECT_EQ(Transmit(direct, "A0 A4 00 00 02 3F 00"), Rc(SCARD_E_NO_SMARTCARD));
    EXPECT_EQ(pcsc.SCardDisconnect(direct, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);

    // Each case inserts its card in reader B and removes it afterwards, so the cases do not see
    // each other's card.
    struct Case {
        const char* what;
        const char* image; // card image text, inserted in reader B
        DWORD share;
        DWORD protocols;
        LONG expected;
    } cases[] = {
        {"T=1 only card", "family = unknown\natr = 3B 80 81 31 80\n", SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0,
         SCARD_E_PROTO_MISMATCH},
        {"T=1 asked of a T=0 card", "family = unknown\natr = 3B 27 00 80 65 A2 06 01 01 37\n", SCARD_SHARE_SHARED,
         SCARD_PROTOCOL_T1, SCARD_E_PROTO_MISMATCH},
        {"mute card", "family = mute\natr =\n", SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_W_UNRESPONSIVE_CARD},
        {"mute card, DIRECT", "family = mute\natr =\n", SCARD_SHARE_DIRECT, 0, SCARD_S_SUCCESS},
        {"no protocol", "family = unknown\natr = 3B 00\n", SCARD_SHARE_SHARED, 0, SCARD_E_PROTO_MISMATCH},
        {"bad share mode", "family = unknown\natr = 3B 00\n", 7, SCARD_PROTOCOL_T0, SCARD_E_INVALID_VALUE},
    };
    // "3B 27 ..." has no TD byte and so offers only T=0; "3B 80 81 31 80" offers only T=1; an
    // empty ATR is mute; protocols 0 matches nothing; share mode 7 is unknown.
    for (const Case& c : cases) {
        // A fresh directory per case holds the card image text that LoadCard reads.
        testsupport::TempDir dir;
        fakepcsc::InsertCard(kReaderB, sim::LoadCard(dir.Write("card", c.image)));
        const SCARDHANDLE h = Connect(context, kReaderB, c.share, c.expected, c.protocols);
        if (c.expected == SCARD_S_SUCCESS) {
            EXPECT_EQ(pcsc.SCardDisconnect(h, SCARD_LEAVE_CARD), SCARD_S_SUCCESS) << c.what;
        }
        fakepcsc::RemoveCard(kReaderB);
    }
    Connect(context, "Reader C", SCARD_SHARE_SHARED, SCARD_E_UNKNOWN_READER);
    EXPECT_EQ(pcsc.SCardReleaseContext(context), SCARD_S_SUCCESS);
    // Releasing the context closes the DIRECT handle that is still open.
    EXPECT_EQ(fakepcsc::OpenHandles(), 0u) << "released with the context";
}

// Removal, reinsertion and resets reach every open handle as pcsc-lite reports them,
// until the handle reconnects; the event counter moves with insertion and removal.
TEST_F(FakePcsc, RaisesRemovalAndResetOnOpenHandles)
{
    fakepcsc::AddReader(kReaderA);
    sim::CardSimulator* card = fakepcsc::InsertCardImage(kReaderA, "cps-r.card");
    // Insertion has already moved the counter to 1.
    EXPECT_EQ(fakepcsc::EventCounter(kReaderA), 1);
    const SCARDCONTEXT context = Context();
    const SCARDHANDLE first = Connect(context, kReaderA);
    const SCARDHANDLE second = Connect(context, kReaderA);
    DWORD active = 0;

    fakepcsc::RemoveCard(kReaderA);
    EXPECT_EQ(fakepcsc::EventCounter(kReaderA), 2);
    EXPECT_EQ(fakepcsc::Card(kReaderA), nullptr);
    Bytes value;
    // Every call that needs the card reports the removal on both handles.
    for (SCARDHANDLE h : {first, second}) {
        EXPECT_EQ(Transmit(h, "A0 A4 00 00 02 3F 00"), Rc(SCARD_W_REMOVED_CARD));
        EXPECT_EQ(pcsc.SCardBeginTransaction(h), SCARD_W_REMOVED_CARD);
        EXPECT_EQ(Attribute(h, SCARD_ATTR_ICC_PRESENCE, value), SCARD_W_REMOVED_CARD);
        DWORD state = 0;
        EXPECT_EQ(pcsc.SCardStatus(h, nullptr, nullptr, &state, nullptr, nullptr, nullptr), SCARD_W_REMOVED_CARD);
    }
    // Reconnecting fails while the reader is empty, and the handle stays marked.
    EXPECT_EQ(pcsc.SCardReconnect(first, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_LEAVE_CARD, &active),
              SCARD_E_NO_SMARTCARD);
    EXPECT_EQ(fakepcsc::ReinsertCard(kReaderA), card);
    EXPECT_EQ(fakepcsc::EventCounter(kReaderA), 3);
    // Reinsertion moves the counter to 3, but the handle stays marked until it reconnects.
    EXPECT_EQ(Transmit(first, "A0 A4 00 00 02 3F 00"), Rc(SCARD_W_REMOVED_CARD)) << "still, until reconnected";
    EXPECT_EQ(pcsc.SCardReconnect(first, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_LEAVE_CARD, &active),
              SCARD_S_SUCCESS);
    EXPECT_EQ(active, static_cast<DWORD>(SCARD_PROTOCOL_T0));
    EXPECT_EQ(Transmit(first, "A0 A4 00 00 02 2F 00"), "9F 14");
    EXPECT_EQ(Transmit(second, "A0 C0 00 00 14"), Rc(SCARD_W_REMOVED_CARD));
    EXPECT_EQ(pcsc.SCardReconnect(second, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_LEAVE_CARD, &active),
              SCARD_S_SUCCESS);

    // Another application resets the card: both handles learn it, the card lost its state.
    fakepcsc::ResetCard(kReaderA);
    EXPECT_EQ(Transmit(first, "A0 C0 00 00 14"), Rc(SCARD_W_RESET_CARD));
    EXPECT_EQ(pcsc.SCardReconnect(first, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_LEAVE_CARD, &active),
              SCARD_S_SUCCESS);
    // The reset dropped the 0x14 bytes left pending by the select, so GET RESPONSE fails with 67
    // 00.
    EXPECT_EQ(Transmit(first, "A0 C0 00 00 14"), "67 00") << "the pending header went with the reset";

    // A handle that resets the card itself is not told; the others are.
    EXPECT_EQ(pcsc.SCardReconnect(first, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_UNPOWER_CARD, &active),
              SCARD_S_SUCCESS);
    EXPECT_EQ(Transmit(first, "A0 A4 00 00 02 3F 00"), "9F 14");
    EXPECT_EQ(Transmit(second, "A0 A4 00 00 02 3F 00"), Rc(SCARD_W_RESET_CARD));
    EXPECT_EQ(pcsc.SCardReconnect(second, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_LEAVE_CARD, &active),
              SCARD_S_SUCCESS);

    // Ending a transaction with a reset tells every handle, its own too.
    EXPECT_EQ(pcsc.SCardBeginTransaction(first), SCARD_S_SUCCESS);
    // The transaction's reset marks every handle on the reader, the ending one included.
    EXPECT_EQ(pcsc.SCardEndTransaction(first, SCARD_RESET_CARD), SCARD_S_SUCCESS);
    EXPECT_EQ(Transmit(first, "A0 A4 00 00 02 3F 00"), Rc(SCARD_W_RESET_CARD));
    EXPECT_EQ(Transmit(second, "A0 A4 00 00 02 3F 00"), Rc(SCARD_W_RESET_CARD));

    // A reset leaves the protocol unset: a DIRECT connection cannot send under T=0.
    EXPECT_EQ(pcsc.SCardReconnect(first, SCARD_SHARE_DIRECT, 0, SCARD_LEAVE_CARD, &active), SCARD_S_SUCCESS);
    EXPECT_EQ(active, static_cast<DWORD>(SCARD_PROTOCOL_UNDEFINED));
    EXPECT_EQ(Transmit(first, "A0 A4 00 00 02 3F 00"), Rc(SCARD_E_PROTO_MISMATCH));
    // The protocol belongs to the reader, so the second handle's T=0 negotiation also lets the
    // first handle's DIRECT connection send.
    EXPECT_EQ(pcsc.SCardReconnect(second, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_LEAVE_CARD, &active),
              SCARD_S_SUCCESS);
    EXPECT_EQ(Transmit(first, "A0 A4 00 00 02 3F 00"), "9F 14") << "a card connection negotiated T=0 again";

    // Disconnecting with a power-down resets the card for the handles left.
    EXPECT_EQ(pcsc.SCardDisconnect(first, SCARD_UNPOWER_CARD), SCARD_S_SUCCESS);
    EXPECT_EQ(Transmit(second, "A0 A4 00 00 02 3F 00"), Rc(SCARD_W_RESET_CARD));
    // The handle is gone after the power-down disconnect.
    EXPECT_EQ(pcsc.SCardDisconnect(first, SCARD_LEAVE_CARD), SCARD_E_INVALID_HANDLE);
}

// A card torn away during a command is a removed card; reinsertion mends it.
TEST_F(FakePcsc, SeesATornCardAsRemoved)
{
    fakepcsc::AddReader(kReaderA);
    sim::CardSimulator* card = fakepcsc::InsertCardImage(kReaderA, "cps-r.card");
    const SCARDCONTEXT context = Context();
    const SCARDHANDLE handle = Connect(context, kReaderA);
    // The torn command counts as a removal: Card() is null and the counter moves to 2.
    card->TearOnNextCommand();
    EXPECT_EQ(Transmit(handle, "A0 A4 00 00 02 3F 00"), Rc(SCARD_W_REMOVED_CARD));
    EXPECT_EQ(fakepcsc::Card(kReaderA), nullptr);
    EXPECT_EQ(fakepcsc::EventCounter(kReaderA), 2);

    SCARD_READERSTATE record{};
    record.szReader = kReaderA;
    // The caller's view: present, with counter 1 in the upper 16 bits. The answer has counter 2,
    // empty and changed.
    record.dwCurrentState = SCARD_STATE_PRESENT | (1u << 16);
    EXPECT_EQ(pcsc.SCardGetStatusChange(context, 0, &record, 1), SCARD_S_SUCCESS);
    EXPECT_EQ(record.dwEventState, (2u << 16) | SCARD_STATE_EMPTY | SCARD_STATE_CHANGED);

    // Reinsertion mends the tear, and reconnecting clears the pending removal.
    EXPECT_EQ(fakepcsc::ReinsertCard(kReaderA), card);
    EXPECT_FALSE(card->IsTorn());
    DWORD active = 0;
    EXPECT_EQ(pcsc.SCardReconnect(handle, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, SCARD_LEAVE_CARD, &active),
              SCARD_S_SUCCESS);
    EXPECT_EQ(Transmit(handle, "A0 A4 00 00 02 3F 00"), "9F 14");

    card->SetMute(true);
    // A mute card stays present: the command fails but the card does not count as removed.
    EXPECT_EQ(Transmit(handle, "A0 A4 00 00 02 3F 00"), Rc(SCARD_E_NOT_TRANSACTED));
}

// SCardStatus() gives pcsc-lite's state bit mask with the event counter in the
// upper 16 bits, the reader name (size-then-fill) and the ATR.
TEST_F(FakePcsc, StatusGivesStateBitsCounterNameAndAtr)
{
    fakepcsc::AddReader(kReaderA);
    fakepcsc::AddReader(kReaderB);
    fakepcsc::InsertCardImage(kReaderA, "cps-r.card");
    fakepcsc::InsertCardImage(kReaderB, "mute.card");
    const SCARDCONTEXT context = Context();
    const SCARDHANDLE handle = Connect(context, kReaderA);

    char name[64];
    DWORD nameLength = sizeof name, state = 0, protocol = 0;
    BYTE atr[MAX_ATR_SIZE];
    DWORD atrLength = sizeof atr;
    ASSERT_EQ(pcsc.SCardStatus(handle, name, &nameLength, &state, &protocol, atr, &atrLength), SCARD_S_SUCCESS);
    EXPECT_EQ(std::string(name), kReaderA);
    // The reported length counts the terminating NUL: 14 + 1.
    EXPECT_EQ(nameLength, std::strlen(kReaderA) + 1);
    EXPECT_EQ(state, (1u << 16) | SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE);
    EXPECT_EQ(protocol, static_cast<DWORD>(SCARD_PROTOCOL_T0));
    EXPECT_EQ(sim::ToHex(Bytes(atr, atr + atrLength)), "3B AC 00 40 2A 00 12 25 00 64 80 00 01 10 00 90 00");

    // The buffer is too short for the name, so the needed length comes back with
    // SCARD_E_INSUFFICIENT_BUFFER.
    DWORD shortName = 4;
    EXPECT_EQ(pcsc.SCardStatus(handle, name, &shortName, &state, nullptr, nullptr, nullptr),
              SCARD_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(shortName, std::strlen(kReaderA) + 1);

    fakepcsc::RemoveCard(kReaderA);
    DWORD active = 0;
    // A DIRECT reconnect works without a card and clears the pending removal, so the status call
    // below succeeds.
    ASSERT_EQ(pcsc.SCardReconnect(handle, SCARD_SHARE_DIRECT, 0, SCARD_LEAVE_CARD, &active), SCARD_S_SUCCESS);
    atrLength = sizeof atr;
    ASSERT_EQ(pcsc.SCardStatus(handle, nullptr, nullptr, &state, &protocol, atr, &atrLength), SCARD_S_SUCCESS);
    EXPECT_EQ(state, (2u << 16) | SCARD_ABSENT);
    EXPECT_EQ(atrLength, 0u);

    const SCARDHANDLE mute = Connect(context, kReaderB, SCARD_SHARE_DIRECT, SCARD_S_SUCCESS, 0);
    ASSERT_EQ(pcsc.SCardStatus(mute, nullptr, nullptr, &state, nullptr, nullptr, nullptr), SCARD_S_SUCCESS);
    // A mute card, whose ATR is empty, shows as present but swallowed.
    EXPECT_EQ(state, (1u << 16) | SCARD_PRESENT | SCARD_SWALLOWED);
}

// SCardGetStatusChange(): the event counter in the upper 16 bits, CHANGED against
// the caller's view, and scripted events while it waits.
TEST_F(FakePcsc, ReportsCardEventsWithTheEventCounter)
{
    fakepcsc::AddReader(kReaderA);
    fakepcsc::AddReader(kReaderB);
    fakepcsc::InsertCardImage(kReaderA, "cps-r.card");
    fakepcsc::InsertCardImage(kReaderB, "mute.card");
    const SCARDCONTEXT context = Context();

    SCARD_READERSTATE records[2]{};
    records[0].szReader = kReaderA;
    records[1].szReader = kReaderB;
    // Both current states start at 0, so the first call reports every reader as changed.
    ASSERT_EQ(pcsc.SCardGetStatusChange(context, 0, records, 2), SCARD_S_SUCCESS);
    EXPECT_EQ(records[0].dwEventState, (1u << 16) | SCARD_STATE_PRESENT | SCARD_STATE_CHANGED);
    EXPECT_EQ(records[0].cbAtr, 17u);
    EXPECT_EQ(records[1].dwEventState, (1u << 16) | SCARD_STATE_PRESENT | SCARD_STATE_MUTE | SCARD_STATE_CHANGED);
    EXPECT_EQ(records[1].cbAtr, 0u);

    // Nothing new: time-out at once, or after the wait when nothing is scripted.
    for (auto& record : records) record.dwCurrentState = record.dwEventState & ~SCARD_STATE_CHANGED;
    EXPECT_EQ(pcsc.SCardGetStatusChange(context, 0, records, 2), SCARD_E_TIMEOUT);
    // A finite wait with no scripted action simply times out, and no problem is noted.
    EXPECT_EQ(pcsc.SCardGetStatusChange(context, 500, records, 2), SCARD_E_TIMEOUT);

    // The card is swapped while the caller waits: the counter moved by 2.
    fakepcsc::OnNextWait([] {
        fakepcsc::RemoveCard(kReaderA);
        fakepcsc::ReinsertCard(kReaderA);
    });
    ASSERT_EQ(pcsc.SCardGetStatusChange(context, 500, records, 1), SCARD_S_SUCCESS);
    EXPECT_EQ(records[0].dwEventState, (3u << 16) | SCARD_STATE_PRESENT | SCARD_STATE_CHANGED);

    // A connection shows as in use, an exclusive one as exclusive; as in pcsc-lite only
    // a move between the two (or from one of them to neither) counts as a change.
    records[0].dwCurrentState = (records[0].dwEventState & ~SCARD_STATE_CHANGED) | SCARD_STATE_INUSE;
    const SCARDHANDLE handle = Connect(context, kReaderA, SCARD_SHARE_EXCLUSIVE);
    Connect(context, kReaderA, SCARD_SHARE_SHARED, SCARD_E_SHARING_VIOLATION);
    ASSERT_EQ(pcsc.SCardGetStatusChange(context, 0, records, 1), SCARD_S_SUCCESS);
    EXPECT_EQ(records[0].dwEventState, (3u << 16) | SCARD_STATE_PRESENT | SCARD_STATE_EXCLUSIVE | SCARD_STATE_CHANGED);
    EXPECT_EQ(pcsc.SCardDisconnect(handle, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
    // This shared handle stays open, so the exclusive connection next is refused.
    Connect(context, kReaderA);
    Connect(context, kReaderA, SCARD_SHARE_EXCLUSIVE, SCARD_E_SHARING_VIOLATION);
    // The caller's view lists neither flag: in use alone is no change, yet the event state still
    // reports it.
    records[0].dwCurrentState = SCARD_STATE_PRESENT | (3u << 16);
    EXPECT_EQ(pcsc.SCardGetStatusChange(context, 0, records, 1), SCARD_E_TIMEOUT) << "in use alone is no change";
    EXPECT_EQ(records[0].dwEventState, (3u << 16) | SCARD_STATE_PRESENT | SCARD_STATE_INUSE);
    // A move from exclusive to in use does count.
    records[0].dwCurrentState = SCARD_STATE_PRESENT | SCARD_STATE_EXCLUSIVE | (3u << 16);
    ASSERT_EQ(pcsc.SCardGetStatusChange(context, 0, records, 1), SCARD_S_SUCCESS);
    EXPECT_EQ(records[0].dwEventState, (3u << 16) | SCARD_STATE_PRESENT | SCARD_STATE_INUSE | SCARD_STATE_CHANGED);

    SCARD_READERSTATE unknown{};
    unknown.szReader = "Reader C";
    EXPECT_EQ(pcsc.SCardGetStatusChange(context, 0, &unknown, 1), SCARD_E_UNKNOWN_READER);

    // An endless wait with nothing scripted is a test fault in strict mode.
    records[0].dwCurrentState = records[0].dwEventState;
    EXPECT_EQ(pcsc.SCardGetStatusChange(context, INFINITE, records, 1), SCARD_E_TIMEOUT);
    ASSERT_EQ(fakepcsc::Problems().size(), 1u);
    EXPECT_EQ(fakepcsc::Problems()[0], "SCardGetStatusChange would wait forever: no event scripted");
    // Turned off so TearDown does not report the expected problem again.
    fakepcsc::SetStrict(false);
}

// The reader attributes the library reads, as the CCID driver serves them.
TEST_F(FakePcsc, ServesReaderAttributes)
{
    fakepcsc::AddReader(kReaderA, {0x0020, 3, "ACME"});
    fakepcsc::AddReader(kReaderB);
    fakepcsc::InsertCardImage(kReaderA, "cps-t.card");
    const SCARDCONTEXT context = Context();
    const SCARDHANDLE card = Connect(context, kReaderA);
    const SCARDHANDLE empty = Connect(context, kReaderB, SCARD_SHARE_DIRECT, SCARD_S_SUCCESS, 0);

    // The expected channel id puts 0x0020 in the upper 16 bits and 3 in the lower ones, copied in
    // host byte order.
    const std::uint32_t channel = 0x00200003;
    Bytes channelBytes(4);
    std::memcpy(channelBytes.data(), &channel, 4);
    struct Case {
        SCARDHANDLE handle;
        DWORD attribute;
        LONG rc;
        Bytes value;
    } cases[] = {
        {card, SCARD_ATTR_ATR_STRING, SCARD_S_SUCCESS, sim::Hex("3B AC 00 40 2A 00 12 25 00 64 80 81 02 10 00 90 00")},
        {card, SCARD_ATTR_ICC_PRESENCE, SCARD_S_SUCCESS, {2}},
        {card, SCARD_ATTR_ICC_INTERFACE_STATUS, SCARD_S_SUCCESS, {1}},
        {card, SCARD_ATTR_CHANNEL_ID, SCARD_S_SUCCESS, channelBytes},
        {card, SCARD_ATTR_VENDOR_NAME, SCARD_S_SUCCESS, {'A', 'C', 'M', 'E', 0}},
        {card, SCARD_ATTR_VENDOR_IFD_VERSION, SCARD_E_UNSUPPORTED_FEATURE, {}},
        {card, SCARD_ATTR_ICC_TYPE_PER_ATR, SCARD_E_UNSUPPORTED_FEATURE, {}},
        {empty, SCARD_ATTR_ATR_STRING, SCARD_S_SUCCESS, {}},
        {empty, SCARD_ATTR_ICC_PRESENCE, SCARD_S_SUCCESS, {0}},
        {empty, SCARD_ATTR_ICC_INTERFACE_STATUS, SCARD_S_SUCCESS, {0}},
    };
    for (const Case& c : cases) {
        Bytes value;
        EXPECT_EQ(Attribute(c.handle, c.attribute, value), c.rc) << std::hex << c.attribute;
        EXPECT_EQ(value, c.value) << std::hex << c.attribute;
    }
    EXPECT_EQ(static_cast<std::uint32_t>(SCARD_E_UNSUPPORTED_FEATURE), 0x8010001Fu) << "pcsc-lite's value";

    DWORD length = 0;
    // Size query and short buffer both report the ATR's 17 bytes.
    EXPECT_EQ(pcsc.SCardGetAttrib(card, SCARD_ATTR_ATR_STRING, nullptr, &length), SCARD_S_SUCCESS);
    EXPECT_EQ(length, 17u);
    BYTE small[4];
    length = sizeof small;
    EXPECT_EQ(pcsc.SCardGetAttrib(card, SCARD_ATTR_ATR_STRING, small, &length), SCARD_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 17u);
    BYTE* allocated = nullptr;
    length = SCARD_AUTOALLOCATE;
    ASSERT_EQ(pcsc.SCardGetAttrib(card, SCARD_ATTR_VENDOR_NAME, reinterpret_cast<LPBYTE>(&allocated), &length),
              SCARD_S_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(allocated)), "ACME");
    EXPECT_EQ(pcsc.SCardFreeMemory(context, allocated), SCARD_S_SUCCESS);

    // A nullopt override hides an attribute the fake otherwise serves, and a byte override
    // supplies one it does not serve.
    fakepcsc::SetAttribute(kReaderA, SCARD_ATTR_CHANNEL_ID, std::nullopt);
    fakepcsc::SetAttribute(kReaderA, SCARD_ATTR_VENDOR_IFD_VERSION, Bytes{0x00, 0x00, 0x04, 0x01});
    Bytes value;
    EXPECT_EQ(Attribute(card, SCARD_ATTR_CHANNEL_ID, value), SCARD_E_UNSUPPORTED_FEATURE);
    EXPECT_EQ(Attribute(card, SCARD_ATTR_VENDOR_IFD_VERSION, value), SCARD_S_SUCCESS);
    EXPECT_EQ(value, (Bytes{0x00, 0x00, 0x04, 0x01}));
}

// One transaction per reader: another handle waits (a scripted wait lets the holder
// end it) or, when nothing is scripted, gets SCARD_E_SHARING_VIOLATION.
TEST_F(FakePcsc, TransactionsKeepOtherHandlesWaiting)
{
    fakepcsc::AddReader(kReaderA);
    fakepcsc::InsertCardImage(kReaderA, "cps-r.card");
    const SCARDCONTEXT context = Context();
    const SCARDHANDLE holder = Connect(context, kReaderA);
    const SCARDHANDLE other = Connect(context, kReaderA);

    // Ending without a transaction is refused.
    EXPECT_EQ(pcsc.SCardEndTransaction(holder, SCARD_LEAVE_CARD), SCARD_E_NOT_TRANSACTED);
    EXPECT_EQ(pcsc.SCardBeginTransaction(holder), SCARD_S_SUCCESS);
    // The holder's lock count is now 2.
    EXPECT_EQ(pcsc.SCardBeginTransaction(holder), SCARD_S_SUCCESS) << "nested in the same handle";
    // A handle that does not hold the transaction can neither end it nor use the card while it is
    // held.
    EXPECT_EQ(pcsc.SCardEndTransaction(other, SCARD_LEAVE_CARD), SCARD_E_SHARING_VIOLATION);
    Bytes value;
    EXPECT_EQ(Attribute(other, SCARD_ATTR_ICC_PRESENCE, value), SCARD_E_SHARING_VIOLATION);
    EXPECT_EQ(Transmit(holder, "A0 A4 00 00 02 3F 00"), "9F 14");

    // The other handle's BeginTransaction runs both actions in order. Only after the second end is
    // the reader free.
    fakepcsc::OnNextWait([&] { EXPECT_EQ(pcsc.SCardEndTransaction(holder, SCARD_LEAVE_CARD), SCARD_S_SUCCESS); });
    fakepcsc::OnNextWait([&] { EXPECT_EQ(pcsc.SCardEndTransaction(holder, SCARD_LEAVE_CARD), SCARD_S_SUCCESS); });
    EXPECT_EQ(pcsc.SCardBeginTransaction(other), SCARD_S_SUCCESS) << "after the two nested ends";
    EXPECT_EQ(Transmit(other, "A0 A4 00 00 02 3F 00"), "9F 14");
    EXPECT_EQ(fakepcsc::Problems().size(), 0u);

    // Now `other` holds the transaction. Nothing is scripted, so the holder's calls fail and each
    // notes a strict-mode problem.
    EXPECT_EQ(pcsc.SCardBeginTransaction(holder), SCARD_E_SHARING_VIOLATION);
    EXPECT_EQ(Transmit(holder, "A0 A4 00 00 02 3F 00"), Rc(SCARD_E_SHARING_VIOLATION));
    EXPECT_EQ(fakepcsc::Problems(),
              (std::vector<std::string>{
                  "SCardBeginTransaction on Reader A 00 00 would wait forever for the transaction of another handle",
                  "SCardTransmit on Reader A 00 00 would wait forever for the transaction of another handle"}));
    fakepcsc::SetStrict(false);

    // Disconnecting the holder frees the reader.
    EXPECT_EQ(pcsc.SCardDisconnect(other, SCARD_LEAVE_CARD), SCARD_S_SUCCESS);
    EXPECT_EQ(pcsc.SCardBeginTransaction(holder), SCARD_S_SUCCESS);
}

// Forced codes answer the next calls of one function, in order, without touching
// the card; unused ones are left-over script steps.
TEST_F(FakePcsc, AppliesForcedResultsPerCall)
{
    fakepcsc::AddReader(kReaderA);
    sim::CardSimulator* card = fakepcsc::InsertCardImage(kReaderA, "cps-r.card");
    const SCARDCONTEXT context = Context();
    // Queued in this order, the Connect calls get two sharing violations, then the timeout, then a
    // real connection.
    fakepcsc::ForceResult(fakepcsc::Fn::Connect, SCARD_E_SHARING_VIOLATION, 2);
    fakepcsc::ForceResult(fakepcsc::Fn::Transmit, SCARD_E_COMM_DATA_LOST);
    fakepcsc::ForceResult(fakepcsc::Fn::Connect, SCARD_E_TIMEOUT);
    Connect(context, kReaderA, SCARD_SHARE_SHARED, SCARD_E_SHARING_VIOLATION);
    Connect(context, kReaderA, SCARD_SHARE_SHARED, SCARD_E_SHARING_VIOLATION);
    Connect(context, kReaderA, SCARD_SHARE_SHARED, SCARD_E_TIMEOUT);
    const SCARDHANDLE handle = Connect(context, kReaderA);
    EXPECT_EQ(Transmit(handle, "A0 A4 00 00 02 3F 00"), Rc(SCARD_E_COMM_DATA_LOST));
    // The forced Transmit never reached the card, and the next one does.
    EXPECT_TRUE(card->Log().empty()) << "a forced answer does not reach the card";
    EXPECT_EQ(Transmit(handle, "A0 A4 00 00 02 3F 00"), "9F 14");
    // Entry 0 is the context; entries 1 to 3 are the forced connects; entry 4 is the real one.
    EXPECT_EQ(fakepcsc::Calls()[4].result, SCARD_S_SUCCESS);
    EXPECT_EQ(fakepcsc::Calls()[4].fn, fakepcsc::Fn::Connect);
    // Forced calls are logged with their details. The T=0 protocol mask shows as 1.
    EXPECT_EQ(fakepcsc::Calls()[1].details, "Reader A 00 00 SHARED protocols 1");

    fakepcsc::ForceResult(fakepcsc::Fn::GetStatusChange, SCARD_E_NO_SERVICE);
    fakepcsc::OnNextWait([] {});
    // A forced code and a wait action left unused are both reported; the code appears as eight hex
    // digits.
    EXPECT_EQ(fakepcsc::Problems(), (std::vector<std::string>{"SCardGetStatusChange: forced result 8010001D never used",
                                                              "1 wait action(s) never run"}));
    fakepcsc::SetStrict(false);
}

// After a service restart, contexts and handles from before answer
// SCARD_E_NO_SERVICE (SCardIsValidContext still says valid, as pcsc-lite's client does).
TEST_F(FakePcsc, ContextsDieWithTheService)
{
    fakepcsc::AddReader(kReaderA);
    fakepcsc::InsertCardImage(kReaderA, "cps-r.card");
    const SCARDCONTEXT old = Context();
    const SCARDHANDLE handle = Connect(old, kReaderA);
    // This transaction is held at the time the service stops.
    EXPECT_EQ(pcsc.SCardBeginTransaction(handle), SCARD_S_SUCCESS);

    fakepcsc::StopService();
    SCARDCONTEXT context = 0;
    // No new context can be made while the service is stopped.
    EXPECT_EQ(pcsc.SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context), SCARD_E_NO_SERVICE);
    fakepcsc::StartService();
    DWORD length = 0;
    // After the restart, the old context and its handle answer SCARD_E_NO_SERVICE.
    EXPECT_EQ(pcsc.SCardListReaders(old, nullptr, nullptr, &length), SCARD_E_NO_SERVICE);
    EXPECT_EQ(Transmit(handle, "A0 A4 00 00 02 3F 00"), Rc(SCARD_E_NO_SERVICE));
    EXPECT_EQ(pcsc.SCardIsValidContext(old), SCARD_S_SUCCESS);

    const SCARDCONTEXT fresh = Context();
    EXPECT_NE(fresh, old);
    const SCARDHANDLE again = Connect(fresh, kReaderA);
    // The old handle's transaction no longer blocks the reader.
    EXPECT_EQ(pcsc.SCardBeginTransaction(again), SCARD_S_SUCCESS) << "the old transaction died with the service";
    // The stale release still reports SCARD_E_NO_SERVICE, but it removes the context: it is
    // unknown afterwards.
    EXPECT_EQ(pcsc.SCardReleaseContext(old), SCARD_E_NO_SERVICE);
    EXPECT_EQ(pcsc.SCardIsValidContext(old), SCARD_E_INVALID_HANDLE);
}

} // namespace

// fakepcsc: a scriptable, in-process PC/SC resource manager that behaves like
// pcsc-lite 1.9 towards its caller and hosts card simulators in its readers.
//
// Install it in the card access library with ScopedPcscApi use(fakepcsc::Api());
// call fakepcsc::Reset() before each test (FakePcscTest in fake_pcsc_fixture.h does
// both and fails the test on script steps left over).
//
// What it models, as pcsc-lite does:
// - contexts and card handles (values never reused), SHARED, EXCLUSIVE and DIRECT
//   connections, the T=0/T=1 protocols offered by the ATR (the first TDi's; T=0 when
//   none), the protocol negotiated by the first card connection after a power-up and
//   kept until the next one; DIRECT connections need no card and negotiate nothing;
// - a card is powered when inserted; a card without ATR cannot be powered (mute:
//   SCARD_STATE_MUTE, SCARD_W_UNRESPONSIVE_CARD on card connections);
// - the card event counter: +1 at each insertion and each removal;
// - handle events: a removal marks every handle of the reader SCARD_W_REMOVED_CARD,
//   a reset or power cycle (SCardReconnect, SCardEndTransaction, SCardDisconnect with
//   SCARD_RESET_CARD or SCARD_UNPOWER_CARD, or ResetCard) marks them
//   SCARD_W_RESET_CARD; the handle answers that code to SCardTransmit, SCardStatus,
//   SCardBeginTransaction, SCardEndTransaction and SCardGetAttrib until SCardReconnect
//   clears it (a handle that reconnects itself is not marked);
// - transactions: one holder per reader (nested begins counted); another handle's
//   SCardBeginTransaction, SCardTransmit, SCardStatus, SCardReconnect and
//   SCardEndTransaction would wait in pcsc-lite: here the next OnNextWait action runs
//   (so a test can release the holder), and when the reader is still held the call
//   answers SCARD_E_SHARING_VIOLATION and, in strict mode, is noted as a problem
//   ("would wait forever");
// - SCardGetStatusChange with the event counter in the upper 16 bits of
//   dwEventState; when nothing changed and the timeout is not 0 it runs the next
//   OnNextWait action and looks again; with no action it answers SCARD_E_TIMEOUT at
//   once (an INFINITE wait with no action is a problem in strict mode);
// - a simulator that tears during a command (CardSimulator::IsTorn) is a removed
//   card: the transmission answers SCARD_W_REMOVED_CARD; a mute simulator's
//   transmission answers SCARD_E_NOT_TRANSACTED;
// - attributes ATR_STRING, ICC_PRESENCE (2 present, 0 absent), ICC_INTERFACE_STATUS
//   (1 powered, else 0), CHANNEL_ID (4 bytes, host order: type << 16 | number) and
//   VENDOR_NAME (text and its NUL); others answer SCARD_E_UNSUPPORTED_FEATURE, unless
//   a test sets them with SetAttribute;
// - SCARD_AUTOALLOCATE for SCardListReaders and SCardGetAttrib, freed by SCardFreeMemory;
// - a service restart: older contexts and handles answer SCARD_E_NO_SERVICE.
//
// Not modelled: reader groups, SCardControl, the PnP pseudo reader's events, reader
// removal. The fake takes a lock, so a service thread may call it, but it never blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cardaccess/pcsc/pcsc_api.h"
#include "tests/sim/card_simulator.h"

namespace fakepcsc {

// The functions of the table, for forced results and the call log.
enum class Fn {
    EstablishContext,
    ReleaseContext,
    IsValidContext,
    ListReaders,
    FreeMemory,
    Connect,
    Reconnect,
    Disconnect,
    BeginTransaction,
    EndTransaction,
    Transmit,
    Status,
    GetStatusChange,
    GetAttrib,
    Cancel,
};
// "SCardConnect" for Fn::Connect, and so on.
const char* FnName(Fn fn);

// One call as the fake saw it.
struct Call {
    Fn fn;
    std::string details; // arguments worth asserting, e.g. "Reader 1 SHARED T0" or "A0 A4 ... -> 9F 14"
    LONG result;
};

struct ReaderOptions {
    std::uint16_t channelType = 0x0020; // USB
    std::uint16_t channelNumber = 1;
    std::string vendorName = "Cordalis";
};

// The function table to install in the card access library.
const PcscApi& Api();

// Back to an empty resource manager: service running, no reader, context, handle,
// forced result or wait action, empty call log, strict mode on.
void Reset();

// ----- readers and cards -----
void AddReader(const std::string& name, ReaderOptions options = {});
// Inserts a card: it is powered, the event counter moves. Returns the simulator.
sim::CardSimulator* InsertCard(const std::string& reader, std::unique_ptr<sim::CardSimulator> card);
// Loads a card image (tests/sim/cards/<name> when `fixture` has no '/') and inserts it.
sim::CardSimulator* InsertCardImage(const std::string& reader, const std::string& fixture);
// Takes the card out; it is kept aside for ReinsertCard.
void RemoveCard(const std::string& reader);
// Puts the card taken out last back in (a torn card is mended first).
sim::CardSimulator* ReinsertCard(const std::string& reader);
// Another application resets the card: power cycle, handles marked SCARD_W_RESET_CARD.
void ResetCard(const std::string& reader);
// The card in the reader, or nullptr.
sim::CardSimulator* Card(const std::string& reader);
std::uint16_t EventCounter(const std::string& reader);
// Replaces what SCardGetAttrib answers for `attribute`; nullopt makes it unsupported.
void SetAttribute(const std::string& reader, DWORD attribute, std::optional<sim::Bytes> value);

// ----- service -----
// pcscd stops: every call answers SCARD_E_NO_SERVICE until StartService; contexts and
// handles established before stay dead afterwards.
void StopService();
void StartService();

// ----- script -----
// The next `times` calls of `fn` answer `code` and do nothing else.
void ForceResult(Fn fn, LONG code, int times = 1);
// Runs when a call would wait (see above), once.
void OnNextWait(std::function<void()> action);
// Strict mode: forced results and wait actions left over, and waits that would never
// end, are problems (see Problems). On by default.
void SetStrict(bool strict);
bool IsStrict();
// What a strict test must not leave behind; empty when all went as scripted.
std::vector<std::string> Problems();

// ----- log and state -----
const std::vector<Call>& Calls();
std::vector<std::string> CallNames(); // FnName of each call, in order
void ClearCalls();
std::size_t OpenContexts();
std::size_t OpenHandles();

} // namespace fakepcsc

// Inside the fake PC/SC: its state and the helpers its functions share.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/sim/pcsc/fake_pcsc.h"

namespace fakepcsc::detail {

struct ReaderState {
    std::string name;
    ReaderOptions options;
    std::unique_ptr<sim::CardSimulator> card; // kept aside while not present
    bool present = false;
    DWORD protocol = SCARD_PROTOCOL_UNDEFINED; // negotiated since the last power-up
    std::uint16_t eventCounter = 0;
    SCARDHANDLE lockHolder = 0; // the handle holding the transaction
    int lockCount = 0;
    std::map<DWORD, std::optional<sim::Bytes>> attributeOverrides;

    // The transaction ends, whoever held it and however often it was begun.
    void DropLock()
    {
        lockHolder = 0;
        lockCount = 0;
    }
    // A handle that goes takes its transaction with it.
    void DropLockOf(SCARDHANDLE handle)
    {
        if (lockHolder == handle) DropLock();
    }

    // A card without ATR cannot be powered: pcsc-lite shows it mute.
    bool Powered() const { return present && card && !card->Atr().empty(); }
};

enum class HandleEvent { None, Reset, Removed };

struct HandleState {
    SCARDCONTEXT context;
    std::size_t reader;
    DWORD shareMode;
    HandleEvent event = HandleEvent::None;
};

struct State {
    std::recursive_mutex mutex;
    bool serviceRunning = true;
    int generation = 0; // a service restart makes older contexts dead
    std::vector<ReaderState> readers;
    std::map<SCARDCONTEXT, int> contexts; // context -> generation
    std::map<SCARDHANDLE, HandleState> handles;
    SCARDCONTEXT nextContext = 0x1000;
    SCARDHANDLE nextHandle = 0x10000;
    std::vector<std::pair<Fn, LONG>> forced;
    std::deque<std::function<void()>> waitActions;
    bool strict = true;
    std::vector<std::string> problems;
    std::vector<Call> calls;
    std::set<const void*> allocations;
};

State& TheState();

// Records one call in the log when it returns.
class CallRecord {
public:
    explicit CallRecord(Fn fn) : fn_(fn) {}
    std::string details;
    LONG Return(LONG result);

private:
    Fn fn_;
};

// The result forced for the next call of `fn`, consumed.
std::optional<LONG> TakeForced(Fn fn);

// SCARD_S_SUCCESS for a live context, SCARD_E_NO_SERVICE for one the service lost,
// SCARD_E_INVALID_HANDLE otherwise.
LONG CheckContext(SCARDCONTEXT context);
// The same for a card handle.
LONG CheckHandle(SCARDHANDLE handle);

std::optional<std::size_t> FindReader(const char* name);

// What the handle must answer for a card event it has not reconnected after.
LONG PendingEvent(const HandleState& handle);

// Waits as pcsc-lite would for another handle's transaction: runs the scripted wait
// actions while the reader stays held. False when it is still held (strict mode notes
// it). The handle may be gone afterwards: check it again.
bool WaitForTransaction(std::size_t reader, SCARDHANDLE handle, Fn fn);

// Power events of the card in the reader.
void PowerUp(ReaderState& reader);
void PowerCycle(std::size_t reader, DWORD disposition, std::optional<SCARDHANDLE> unmarked);
void TakeCardOut(std::size_t reader);

// Protocol negotiation of a card connection.
LONG Negotiate(ReaderState& reader, DWORD preferred);

// pcsc-lite's reader state bit mask (SCARD_ABSENT, SCARD_PRESENT, ...).
DWORD ReaderStateBits(const ReaderState& reader);

// Copies `value` out as pcsc-lite does for a byte buffer with an in/out length,
// SCARD_AUTOALLOCATE included.
LONG CopyOut(const sim::Bytes& value, LPBYTE buffer, LPDWORD length);

std::string ShareName(DWORD shareMode);
std::string Hex32(std::uint64_t value);

} // namespace fakepcsc::detail

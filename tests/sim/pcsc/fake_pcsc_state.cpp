/*
 * Keeps the fake PC/SC's one process-wide State and the helpers its functions share: context and
 * handle checks, forced results, the wait for another handle's transaction, power and removal
 * events, protocol negotiation and the copy-out of byte values. Each context carries the service
 * generation it was made in, so after a restart an older context is still found but answers
 * SCARD_E_NO_SERVICE, while an unknown one answers SCARD_E_INVALID_HANDLE. Card events are marked
 * on every affected handle and turned into return codes by PendingEvent. A call shows up in the
 * log only when it returns through CallRecord::Return.
 */
#include "tests/sim/pcsc/fake_pcsc_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fakepcsc::detail {
namespace {

// The protocols the ATR offers: those its TDi bytes name, T=0 when none does.
DWORD OfferedProtocols(const sim::Bytes& atr)
{
    // Walk over the ATR's interface bytes. Example "3B 80 81 31 80": T0 0x80 has only TD1 set, so
    // TD1 sits at 2 and 0x81 names T=1. TD1 again has only TD set, so TD2 sits at 3 and 0x31 names
    // T=1. Its high bit is clear, so the walk stops with T=1 alone.
    DWORD offered = 0;
    std::size_t indicator = 1; // T0, then each TDi: high half tells which bytes follow
    while (indicator < atr.size() && (atr[indicator] & 0x80)) {
        const std::uint8_t y = atr[indicator];
        // Bits 4, 5 and 6 of the indicator say whether TAi, TBi and TCi are present; TDi follows
        // after them.
        const std::size_t td = indicator + 1 + ((y >> 4) & 1) + ((y >> 5) & 1) + ((y >> 6) & 1);
        // A truncated ATR ends the walk with what was found so far.
        if (td >= atr.size()) break;
        if ((atr[td] & 0x0F) == 0) offered |= SCARD_PROTOCOL_T0;
        if ((atr[td] & 0x0F) == 1) offered |= SCARD_PROTOCOL_T1;
        indicator = td;
    }
    // An ATR with no TD byte, such as "3B 00" or one whose T0 has bit 7 clear, counts as offering
    // T=0.
    return offered ? offered : SCARD_PROTOCOL_T0;
}

} // namespace

// A function-local static: one State for the whole process, built on first use. Every helper and
// fake function reaches it through here.
State& TheState()
{
    static State state;
    return state;
}

// Logs the function with whatever details the caller filled in before returning. A path that
// returns its code directly leaves no entry in the log.
LONG CallRecord::Return(LONG result)
{
    TheState().calls.push_back({fn_, details, result});
    return result;
}

// Forced codes are kept in the order they were queued, and only the first one for `fn` is taken.
// Codes for one function therefore answer its calls in turn, and entries for other functions keep
// their place.
std::optional<LONG> TakeForced(Fn fn)
{
    auto& forced = TheState().forced;
    for (auto it = forced.begin(); it != forced.end(); ++it) {
        if (it->first != fn) continue;
        const LONG code = it->second;
        forced.erase(it);
        return code;
    }
    return std::nullopt;
}

// An unknown context is checked first. A known one then fails on a stopped service or a generation
// from before a restart.
LONG CheckContext(SCARDCONTEXT context)
{
    State& state = TheState();
    const auto found = state.contexts.find(context);
    if (found == state.contexts.end()) return SCARD_E_INVALID_HANDLE;
    if (!state.serviceRunning || found->second != state.generation) return SCARD_E_NO_SERVICE;
    return SCARD_S_SUCCESS;
}

// A handle's validity follows its context, so a handle opened before a service restart answers
// SCARD_E_NO_SERVICE, not SCARD_E_INVALID_HANDLE.
LONG CheckHandle(SCARDHANDLE handle)
{
    State& state = TheState();
    const auto found = state.handles.find(handle);
    if (found == state.handles.end()) return SCARD_E_INVALID_HANDLE;
    return CheckContext(found->second.context);
}

// Exact name match, and the first reader wins if names repeat. A null name finds nothing.
std::optional<std::size_t> FindReader(const char* name)
{
    if (!name) return std::nullopt;
    const auto& readers = TheState().readers;
    for (std::size_t i = 0; i < readers.size(); ++i)
        if (readers[i].name == name) return i;
    return std::nullopt;
}

// None maps to success, so callers can return any other result as it is.
LONG PendingEvent(const HandleState& handle)
{
    switch (handle.event) {
    case HandleEvent::Removed: return SCARD_W_REMOVED_CARD;
    case HandleEvent::Reset: return SCARD_W_RESET_CARD;
    case HandleEvent::None: break;
    }
    return SCARD_S_SUCCESS;
}

// Loops while the reader is held by a different, nonzero handle. A lock that is free or already
// held by `handle` returns true at once. Each pass runs one queued action in FIFO order. Two
// nested transactions of the holder therefore need two actions, each ending one level.
bool WaitForTransaction(std::size_t reader, SCARDHANDLE handle, Fn fn)
{
    State& state = TheState();
    // A wait action may do anything, even Reset(): look the reader up again each time.
    while (reader < state.readers.size() && state.readers[reader].lockHolder != 0 &&
           state.readers[reader].lockHolder != handle) {
        if (state.waitActions.empty()) {
            // Outside strict mode the endless wait fails silently. The caller decides the code it
            // returns.
            if (state.strict)
                state.problems.push_back(std::string(FnName(fn)) + " on " + state.readers[reader].name +
                                         " would wait forever for the transaction of another handle");
            return false;
        }
        // The action is popped before it runs, so one that calls back into the fake and waits
        // again sees only the actions that are left.
        auto action = std::move(state.waitActions.front());
        state.waitActions.pop_front();
        action();
    }
    return true;
}

void PowerUp(ReaderState& reader)
{
    // Clears the negotiated protocol so the next card connection negotiates against the fresh ATR.
    reader.protocol = SCARD_PROTOCOL_UNDEFINED;
    if (reader.card) reader.card->PowerOn();
}

void PowerCycle(std::size_t index, DWORD disposition, std::optional<SCARDHANDLE> unmarked)
{
    State& state = TheState();
    ReaderState& reader = state.readers[index];
    if (!reader.present || !reader.card) return;
    // SCARD_RESET_CARD is a warm reset; any other disposition power-cycles the card.
    if (disposition == SCARD_RESET_CARD) {
        reader.card->Reset();
    } else {
        reader.card->PowerOff();
        reader.card->PowerOn();
    }
    reader.protocol = SCARD_PROTOCOL_UNDEFINED;
    // Every handle on the reader except `unmarked` learns of the reset. A pending Removed is not
    // turned into Reset.
    for (auto& [value, handle] : state.handles)
        if (handle.reader == index && value != unmarked && handle.event == HandleEvent::None)
            handle.event = HandleEvent::Reset;
}

void TakeCardOut(std::size_t index)
{
    State& state = TheState();
    ReaderState& reader = state.readers[index];
    if (!reader.present) return;
    reader.present = false;
    reader.protocol = SCARD_PROTOCOL_UNDEFINED;
    // Removal moves the event counter, for example from 1 to 2, just as insertion does.
    ++reader.eventCounter;
    // pcsc-lite drops the transaction of a removed card.
    reader.DropLock();
    // The simulator is powered off but kept in the reader, so a later reinsertion finds the same
    // card.
    if (reader.card && reader.card->IsPowered()) reader.card->PowerOff();
    // Every handle on the reader is marked, the caller's own included, and a pending Reset is
    // replaced by Removed.
    for (auto& [value, handle] : state.handles)
        if (handle.reader == index) handle.event = HandleEvent::Removed;
}

LONG Negotiate(ReaderState& reader, DWORD preferred)
{
    // Once a protocol is set on the reader, later connections must accept it rather than
    // renegotiate.
    if (reader.protocol != SCARD_PROTOCOL_UNDEFINED)
        return (preferred & reader.protocol) ? SCARD_S_SUCCESS : SCARD_E_PROTO_MISMATCH;
    // Expects a card in the reader: it reads the card's ATR without a check. T=0 is preferred when
    // both protocols are usable.
    const DWORD usable = preferred & OfferedProtocols(reader.card->Atr());
    if (usable & SCARD_PROTOCOL_T0)
        reader.protocol = SCARD_PROTOCOL_T0;
    else if (usable & SCARD_PROTOCOL_T1)
        reader.protocol = SCARD_PROTOCOL_T1;
    else
        return SCARD_E_PROTO_MISMATCH;
    return SCARD_S_SUCCESS;
}

DWORD ReaderStateBits(const ReaderState& reader)
{
    if (!reader.present) return SCARD_ABSENT;
    // A missing card or an empty ATR shows as present but not powered, that is, mute.
    if (!reader.Powered()) return SCARD_PRESENT | SCARD_SWALLOWED;
    return SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE;
}

LONG CopyOut(const sim::Bytes& value, LPBYTE buffer, LPDWORD length)
{
    // With SCARD_AUTOALLOCATE, `buffer` really holds the address of a BYTE* that receives the
    // allocated copy.
    if (*length == SCARD_AUTOALLOCATE) {
        if (!buffer) return SCARD_E_INVALID_PARAMETER;
        // At least one byte is allocated, so an empty value still yields a non-null pointer for
        // FreeMemory. Each allocation is recorded in `allocations`.
        auto* copy = static_cast<BYTE*>(std::malloc(value.empty() ? 1 : value.size()));
        if (!copy) return SCARD_E_NO_MEMORY;
        if (!value.empty()) std::memcpy(copy, value.data(), value.size());
        TheState().allocations.insert(copy);
        *reinterpret_cast<BYTE**>(buffer) = copy;
        *length = value.size();
        return SCARD_S_SUCCESS;
    }
    // A null buffer is a size query: the needed length is reported and success is returned.
    if (!buffer) {
        *length = value.size();
        return SCARD_S_SUCCESS;
    }
    // A short buffer gets nothing copied, only the needed size. For example, a 4-byte buffer for a
    // 17-byte ATR returns SCARD_E_INSUFFICIENT_BUFFER with a length of 17.
    if (*length < value.size()) {
        *length = value.size();
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    if (!value.empty()) std::memcpy(buffer, value.data(), value.size());
    *length = value.size();
    return SCARD_S_SUCCESS;
}

std::string ShareName(DWORD shareMode)
{
    switch (shareMode) {
    case SCARD_SHARE_EXCLUSIVE: return "EXCLUSIVE";
    case SCARD_SHARE_SHARED: return "SHARED";
    case SCARD_SHARE_DIRECT: return "DIRECT";
    // Any other value is shown as a number, for example 7 becomes "share 7".
    default: return "share " + std::to_string(shareMode);
    }
}

std::string Hex32(std::uint64_t value)
{
    char text[24];
    // Zero-padded to at least eight uppercase hex digits, and wider values are not cut.
    // SCARD_E_NO_SERVICE becomes "8010001D".
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace fakepcsc::detail

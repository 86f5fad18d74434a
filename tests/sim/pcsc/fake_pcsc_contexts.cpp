// The fake PC/SC's context functions: contexts, the reader list and card events.
#include <cstdlib>
#include <cstring>

#include "tests/sim/pcsc/fake_pcsc_functions.h"
#include "tests/sim/pcsc/fake_pcsc_state.h"

namespace fakepcsc::detail {
namespace {

// The PnP notification reader is accepted by GetStatusChange but never reports a change.
constexpr char kPnpReader[] = "\\\\?PnP?\\Notification";

bool IsPnpReader(const char* name)
{
    return std::strcmp(name, kPnpReader) == 0;
}

// Fills one reader state record as pcsc-lite's SCardGetStatusChange does; true when
// the caller's view differs from the reader's (SCARD_STATE_CHANGED).
bool Evaluate(SCARD_READERSTATE& record)
{
    const DWORD current = record.dwCurrentState;
    // An ignored record is left as GetStatusChange cleared it and never ends the wait.
    if (current & SCARD_STATE_IGNORE) return false;
    if (IsPnpReader(record.szReader)) return false; // reader events are not modelled
    const auto found = FindReader(record.szReader);
    if (!found) {
        // The reader went away during a wait (a test reset the fake): as pcsc-lite
        // reports a reader it no longer knows.
        record.dwEventState = SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE | SCARD_STATE_CHANGED;
        return true;
    }
    const std::size_t index = *found;
    const ReaderState& reader = TheState().readers[index];
    DWORD event = 0;
    bool changed = false;
    if (current & SCARD_STATE_UNKNOWN) changed = true;
    // The counter is compared only when the caller's upper 16 bits are not zero. A caller holding
    // 0x00020000 | PRESENT for a reader whose counter is 3 sees a change.
    if ((current & 0xFFFF0000) && ((current >> 16) & 0xFFFF) != reader.eventCounter) changed = true;
    if (current & SCARD_STATE_UNAVAILABLE) changed = true;

    if (reader.present) {
        // The ATR is copied only for a powered card, so a mute card is PRESENT | MUTE with cbAtr
        // 0. InsertCard keeps ATRs within MAX_ATR_SIZE, the size of rgbAtr.
        record.cbAtr = static_cast<DWORD>(reader.Powered() ? reader.card->Atr().size() : 0);
        if (record.cbAtr) std::memcpy(record.rgbAtr, reader.card->Atr().data(), record.cbAtr);
        event |= SCARD_STATE_PRESENT;
        if (current & SCARD_STATE_EMPTY) changed = true;
        if (!reader.Powered()) {
            event |= SCARD_STATE_MUTE;
            if (!(current & SCARD_STATE_MUTE)) changed = true;
        } else if (current & SCARD_STATE_MUTE) {
            changed = true;
        }
    } else {
        record.cbAtr = 0;
        event |= SCARD_STATE_EMPTY;
        if (current & SCARD_STATE_PRESENT) changed = true;
    }

    bool exclusive = false, inUse = false;
    for (const auto& [value, handle] : TheState().handles) {
        if (handle.reader != index) continue;
        inUse = true;
        exclusive = exclusive || handle.shareMode == SCARD_SHARE_EXCLUSIVE;
    }
    // EXCLUSIVE wins over INUSE. INUSE is reported only with a card present, so DIRECT handles on
    // an empty reader leave it looking unused.
    if (exclusive) {
        event |= SCARD_STATE_EXCLUSIVE;
        if (current & SCARD_STATE_INUSE) changed = true;
    } else if (inUse && reader.present) {
        event |= SCARD_STATE_INUSE;
        if (current & SCARD_STATE_EXCLUSIVE) changed = true;
    } else if (current & (SCARD_STATE_INUSE | SCARD_STATE_EXCLUSIVE)) {
        changed = true;
    }
    // SCARD_STATE_UNAWARE (0) always counts as a change, so a first call with it returns at once
    // with the current state.
    if (current == SCARD_STATE_UNAWARE) changed = true;
    if (changed) event |= SCARD_STATE_CHANGED;
    record.dwEventState = (static_cast<DWORD>(reader.eventCounter) << 16) | event;
    return changed;
}

} // namespace

// A forced result comes before the parameter checks. Each new context records the service
// generation, so after StopService it is older than the current one.
LONG EstablishContext(DWORD scope, LPCVOID, LPCVOID, LPSCARDCONTEXT context)
{
    std::lock_guard lock(TheState().mutex);
    CallRecord call(Fn::EstablishContext);
    if (auto forced = TakeForced(Fn::EstablishContext)) return call.Return(*forced);
    if (!context) return call.Return(SCARD_E_INVALID_PARAMETER);
    if (scope > SCARD_SCOPE_GLOBAL) return call.Return(SCARD_E_INVALID_VALUE);
    State& state = TheState();
    if (!state.serviceRunning) return call.Return(SCARD_E_NO_SERVICE);
    *context = state.nextContext++;
    state.contexts[*context] = state.generation;
    call.details = Hex32(static_cast<std::uint64_t>(*context));
    return call.Return(SCARD_S_SUCCESS);
}

// Only an unknown context is refused. A context from before a restart is still removed with its
// handles, but the call answers what CheckContext said, such as SCARD_E_NO_SERVICE.
LONG ReleaseContext(SCARDCONTEXT context)
{
    std::lock_guard lock(TheState().mutex);
    CallRecord call(Fn::ReleaseContext);
    call.details = Hex32(static_cast<std::uint64_t>(context));
    if (auto forced = TakeForced(Fn::ReleaseContext)) return call.Return(*forced);
    State& state = TheState();
    if (!state.contexts.count(context)) return call.Return(SCARD_E_INVALID_HANDLE);
    const LONG alive = CheckContext(context);
    // The context's card handles go with it, and so do their transactions.
    for (auto it = state.handles.begin(); it != state.handles.end();) {
        if (it->second.context != context) {
            ++it;
            continue;
        }
        state.readers[it->second.reader].DropLockOf(it->first);
        it = state.handles.erase(it);
    }
    state.contexts.erase(context);
    return call.Return(alive);
}

LONG IsValidContext(SCARDCONTEXT context)
{
    std::lock_guard lock(TheState().mutex);
    CallRecord call(Fn::IsValidContext);
    call.details = Hex32(static_cast<std::uint64_t>(context));
    if (auto forced = TakeForced(Fn::IsValidContext)) return call.Return(*forced);
    // pcsc-lite answers from the client's own table: a context the service lost
    // in a restart still looks valid here.
    return call.Return(TheState().contexts.count(context) ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE);
}

// The list is each name with its NUL, then one more NUL. Readers "A" and "BC" give "A\0BC\0\0", 6
// bytes. No reader gives length 1 and SCARD_E_NO_READERS_AVAILABLE.
LONG ListReaders(SCARDCONTEXT context, LPCSTR, LPSTR readers, LPDWORD length)
{
    std::lock_guard lock(TheState().mutex);
    CallRecord call(Fn::ListReaders);
    if (auto forced = TakeForced(Fn::ListReaders)) return call.Return(*forced);
    if (!length) return call.Return(SCARD_E_INVALID_PARAMETER);
    if (const LONG rc = CheckContext(context)) return call.Return(rc);
    call.details =
        readers ? (*length == SCARD_AUTOALLOCATE ? "autoallocate" : "fill " + std::to_string(*length)) : "size";
    sim::Bytes list;
    for (const ReaderState& reader : TheState().readers) {
        list.insert(list.end(), reader.name.begin(), reader.name.end());
        list.push_back(0);
    }
    list.push_back(0);
    if (list.size() == 1) {
        *length = 1;
        return call.Return(SCARD_E_NO_READERS_AVAILABLE);
    }
    return call.Return(CopyOut(list, reinterpret_cast<LPBYTE>(readers), length));
}

LONG FreeMemory(SCARDCONTEXT context, LPCVOID memory)
{
    std::lock_guard lock(TheState().mutex);
    CallRecord call(Fn::FreeMemory);
    if (auto forced = TakeForced(Fn::FreeMemory)) return call.Return(*forced);
    if (!TheState().contexts.count(context)) return call.Return(SCARD_E_INVALID_HANDLE);
    // Only pointers listed in `allocations` are freed. The problem is recorded in strict and lax
    // mode alike.
    if (!TheState().allocations.erase(memory)) {
        // Freeing what we did not hand out would corrupt the heap: refuse and report.
        TheState().problems.push_back("SCardFreeMemory of memory the fake did not allocate");
        return call.Return(SCARD_E_INVALID_PARAMETER);
    }
    std::free(const_cast<void*>(memory));
    return call.Return(SCARD_S_SUCCESS);
}

LONG GetStatusChange(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* records, DWORD count)
{
    std::lock_guard lock(TheState().mutex);
    CallRecord call(Fn::GetStatusChange);
    call.details = "timeout " + (timeout == INFINITE ? std::string("INFINITE") : std::to_string(timeout));
    if (auto forced = TakeForced(Fn::GetStatusChange)) return call.Return(*forced);
    // Every record needs a reader name before anything else is checked. When all records are
    // ignored, the call succeeds before the context is even checked.
    if (!records && count > 0) return call.Return(SCARD_E_INVALID_PARAMETER);
    for (DWORD i = 0; i < count; ++i)
        if (!records[i].szReader) return call.Return(SCARD_E_INVALID_VALUE);
    DWORD watched = 0;
    for (DWORD i = 0; i < count; ++i)
        if (!(records[i].dwCurrentState & SCARD_STATE_IGNORE)) ++watched;
    if (watched == 0) return call.Return(SCARD_S_SUCCESS);
    if (const LONG rc = CheckContext(context)) return call.Return(rc);
    for (DWORD i = 0; i < count; ++i) {
        if (!FindReader(records[i].szReader) && !IsPnpReader(records[i].szReader))
            return call.Return(SCARD_E_UNKNOWN_READER);
        call.details += std::string(" ") + records[i].szReader;
        // Every record's dwEventState is cleared, ignored ones too, before the first evaluation.
        records[i].dwEventState = 0;
    }
    for (;;) {
        bool changed = false;
        // Evaluate is called before the `||`, so every record is filled even after an earlier one
        // changed.
        for (DWORD i = 0; i < count; ++i) changed = Evaluate(records[i]) || changed;
        if (changed) return call.Return(SCARD_S_SUCCESS);
        if (timeout == 0) return call.Return(SCARD_E_TIMEOUT);
        State& state = TheState();
        if (state.waitActions.empty()) {
            if (timeout == INFINITE && state.strict)
                state.problems.push_back("SCardGetStatusChange would wait forever: no event scripted");
            return call.Return(SCARD_E_TIMEOUT);
        }
        // The action runs with the state mutex held. The mutex is recursive, so an action may call
        // control functions such as RemoveCard. The context is checked again afterwards, since an
        // action may stop the service.
        auto action = std::move(state.waitActions.front());
        state.waitActions.pop_front();
        action();
        if (const LONG rc = CheckContext(context)) return call.Return(rc);
    }
}

LONG Cancel(SCARDCONTEXT context)
{
    std::lock_guard lock(TheState().mutex);
    CallRecord call(Fn::Cancel);
    if (auto forced = TakeForced(Fn::Cancel)) return call.Return(*forced);
    // No call ever blocks, so there is nothing to interrupt; only the context is checked.
    return call.Return(CheckContext(context));
}

} // namespace fakepcsc::detail

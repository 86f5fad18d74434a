// The fake PC/SC's card handle functions: connections, transactions, exchanges,
// status and reader attributes.
#include <cstring>

#include <reader.h>

#include "tests/sim/card_image.h"
#include "tests/sim/pcsc/fake_pcsc_functions.h"
#include "tests/sim/pcsc/fake_pcsc_state.h"

namespace fakepcsc::detail {
namespace {

// Only these three share modes are accepted; Connect and Reconnect answer any other value with
// SCARD_E_INVALID_VALUE.
bool ValidShareMode(DWORD mode)
{
    return mode == SCARD_SHARE_EXCLUSIVE || mode == SCARD_SHARE_SHARED || mode == SCARD_SHARE_DIRECT;
}

// Eject is accepted here, but Disconnect and EndTransaction treat it like SCARD_LEAVE_CARD and
// leave the card as it is.
bool ValidDisposition(DWORD disposition)
{
    return disposition == SCARD_LEAVE_CARD || disposition == SCARD_RESET_CARD || disposition == SCARD_UNPOWER_CARD ||
           disposition == SCARD_EJECT_CARD;
}

// True when at least one of the T0, T1 or RAW bits is set, whatever the other bits hold. Preferred
// protocols of 0 give false, so a non-DIRECT connection answers SCARD_E_PROTO_MISMATCH.
bool NamesAProtocol(DWORD protocols)
{
    return protocols & (SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1 | SCARD_PROTOCOL_RAW);
}

// Other handles on the reader; `exclusiveOnly` counts only exclusive ones.
bool OtherHandles(std::size_t reader, SCARDHANDLE except, bool exclusiveOnly)
{
    // Connect passes 0 as `except`. Reset numbers handles from 0x10000, so no real handle is 0 and
    // every handle of the reader counts.
    for (const auto& [value, handle] : TheState().handles)
        if (handle.reader == reader && value != except && (!exclusiveOnly || handle.shareMode == SCARD_SHARE_EXCLUSIVE))
            return true;
    return false;
}

// A card connection needs a powered card and a common protocol.
LONG PrepareCardConnection(ReaderState& reader, DWORD preferred)
{
    // Absence is checked before muteness, so an empty reader answers SCARD_E_NO_SMARTCARD and
    // never SCARD_W_UNRESPONSIVE_CARD. Past both checks the result is Negotiate's for `preferred`.
    if (!reader.present) return SCARD_E_NO_SMARTCARD;
    if (!reader.Powered()) return SCARD_W_UNRESPONSIVE_CARD;
    return Negotiate(reader, preferred);
}

// Overrides win over the built-in values, a nullopt override too. After SetAttribute(reader,
// SCARD_ATTR_ATR_STRING, nullopt), even the ATR answers SCARD_E_UNSUPPORTED_FEATURE.
std::optional<sim::Bytes> AttributeValue(const ReaderState& reader, DWORD attribute)
{
    if (auto found = reader.attributeOverrides.find(attribute); found != reader.attributeOverrides.end())
        return found->second;
    switch (attribute) {
    // An absent or mute card gives an empty value. That is still a supported attribute, not
    // SCARD_E_UNSUPPORTED_FEATURE.
    case SCARD_ATTR_ATR_STRING: return reader.Powered() ? reader.card->Atr() : sim::Bytes{};
    case SCARD_ATTR_ICC_PRESENCE: return sim::Bytes{static_cast<std::uint8_t>(reader.present ? 2 : 0)};
    case SCARD_ATTR_ICC_INTERFACE_STATUS: return sim::Bytes{static_cast<std::uint8_t>(reader.Powered() ? 1 : 0)};
    // With the default options, type 0x0020 and number 1 give 0x00200001. On a little-endian host
    // the bytes are 01 00 20 00.
    case SCARD_ATTR_CHANNEL_ID: {
        // 4 bytes in host order, as the CCID driver answers: type << 16 | number.
        const std::uint32_t channel =
            static_cast<std::uint32_t>(reader.options.channelType) << 16 | reader.options.channelNumber;
        sim::Bytes value(sizeof channel);
        std::memcpy(value.data(), &channel, sizeof channel);
        return value;
    }
    // The terminating NUL is part of the value, so the default "Cordalis" answers 9 bytes.
    case SCARD_ATTR_VENDOR_NAME: {
        sim::Bytes value(reader.options.vendorName.begin(), reader.options.vendorName.end());
        value.push_back(0);
        return value;
    }
    default: return std::nullopt;
    }
}

} // namespace

// Every call is logged, forced or not. A forced result comes before even the context check, so it
// is answered on a dead context too. The sharing checks come before the card checks, so an
// exclusive holder refuses a newcomer even on an empty reader.
LONG Connect(SCARDCONTEXT context, LPCSTR readerName, DWORD shareMode, DWORD preferred, LPSCARDHANDLE handle,
             LPDWORD active)
{
    std::lock_guard lock(TheState().mutex);
    CallRecord call(Fn::Connect);
    call.details = std::string(readerName ? readerName : "(null)") + " " + ShareName(shareMode) + " protocols " +
                   std::to_string(preferred);
    if (auto forced = TakeForced(Fn::Connect)) return call.Return(*forced);
    if (const LONG rc = CheckContext(context)) return call.Return(rc);
    if (!handle || !active) return call.Return(SCARD_E_INVALID_PARAMETER);
    if (!ValidShareMode(shareMode)) return call.Return(SCARD_E_INVALID_VALUE);
    if (shareMode != SCARD_SHARE_DIRECT && !NamesAProtocol(preferred)) return call.Return(SCARD_E_PROTO_MISMATCH);
    const auto index = FindReader(readerName);
    if (!index) return call.Return(SCARD_E_UNKNOWN_READER);
    // An exclusive handle on the reader refuses every new connection, whatever share mode is asked
    // for.
    if (OtherHandles(*index, 0, true)) return call.Return(SCARD_E_SHARING_VIOLATION);
    // An exclusive request needs the reader to have no handle at all.
    if (shareMode == SCARD_SHARE_EXCLUSIVE && OtherHandles(*index, 0, false))
        return call.Return(SCARD_E_SHARING_VIOLATION);
    ReaderState& reader = TheState().readers[*index];
    // DIRECT skips the presence, power and protocol checks, so it succeeds on an empty or mute
    // reader.
    if (shareMode != SCARD_SHARE_DIRECT)
        if (const LONG rc = PrepareCardConnection(reader, preferred)) return call.Return(rc);
    *handle = TheState().nextHandle++;
    TheState().handles[*handle] = HandleState{context, *index, shareMode, HandleEvent::None};
    *active = reader.present ? reader.protocol : SCARD_PROTOCOL_UNDEFINED;
    call.details += " -> " + Hex32(static_cast<std::uint64_t>(*handle)) + " protocol " + std::to_string(*active);
    return call.Return(SCARD_S_SUCCESS);
}

// `initialization` above SCARD_UNPOWER_CARD is refused, so leave, reset and unpower pass and eject
// does not. The handle is checked again after WaitForTransaction because state can change while it
// waits.
LONG Reconnect(SCARDHANDLE handle, DWORD shareMode, DWORD preferred, DWORD initialization, LPDWORD active)
{
    std::lock_guard lock(TheState().mutex);
    CallRecord call(Fn::Reconnect);
    call.details = Hex32(static_cast<std::uint64_t>(handle)) + " " + ShareName(shareMode) + " protocols " +
                   std::to_string(preferred) + " initialization " + std::to_string(initialization);
    if (auto forced = TakeForced(Fn::Reconnect)) return call.Return(*forced);
    if (const LONG rc = CheckHandle(handle)) return call.Return(rc);
    if (!active) return call.Return(SCARD_E_INVALID_PARAMETER);
    if (!ValidShareMode(shareMode) || initialization > SCARD_UNPOWER_CARD) return call.Return(SCARD_E_INVALID_VALUE);
    if (shareMode != SCARD_SHARE_DIRECT && !NamesAProtocol(preferred)) return call.Return(SCARD_E_PROTO_MISMATCH);
    const std::size_t index = TheState().handles.at(handle).reader;
    if (!WaitForTransaction(index, handle, Fn::Reconnect)) return call.Return(SCARD_E_SHARING_VIOLATION);
    if (const LONG rc = CheckHandle(handle)) return call.Return(rc);
    ReaderState& reader = TheState().readers[index];
    // The card is cycled before the share mode is checked. This handle is passed to PowerCycle as
    // the one that caused the cycle, and its own event is cleared further down in any case.
    if (initialization != SCARD_LEAVE_CARD) {
        if (!reader.present) return call.Return(SCARD_E_NO_SMARTCARD);
        PowerCycle(index, initialization, handle);
        // A card that comes back without ATR after the cycle leaves the handle connected, but the
        // call answers SCARD_W_UNRESPONSIVE_CARD and its event is not cleared.
        if (!reader.Powered()) return call.Return(SCARD_W_UNRESPONSIVE_CARD);
    }
    if (shareMode != SCARD_SHARE_DIRECT)
        if (const LONG rc = PrepareCardConnection(reader, preferred)) return call.Return(rc);
    // Upgrading to exclusive is refused while any other handle is open on the reader.
    if (shareMode == SCARD_SHARE_EXCLUSIVE && OtherHandles(index, handle, false))
        return call.Return(SCARD_E_SHARING_VIOLATION);
    HandleState& state = TheState().handles.at(handle);
    state.shareMode = shareMode;
    // A successful Reconnect is the only place a handle's SCARD_W_RESET_CARD or
    // SCARD_W_REMOVED_CARD mark is cleared.
    state.event = HandleEvent::None;
    *active = reader.present ? reader.protocol : SCARD_PROTOCOL_UNDEFINED;
    call.details += " -> protocol " + std::to_string(*active);
    return call.Return(SCARD_S_SUCCESS);
}

// Only reset and unpower wait for another handle's transaction. Leave and eject disconnect at
// once, even while another handle holds the reader.
LONG Disconnect(SCARDHANDLE handle, DWORD disposition)
{
    std::lock_guard lock(TheState().mutex);
    CallRecord call(Fn::Disconnect);
    call.details = Hex32(static_cast<std::uint64_t>(handle)) + " disposition " + std::to_string(disposition);
    if (auto forced = TakeForced(Fn::Disconnect)) return call.Return(*forced);
    if (const LONG rc = CheckHandle(handle)) return call.Return(rc);
    if (!ValidDisposition(disposition)) return call.Return(SCARD_E_INVALID_VALUE);
    const std::size_t index = TheState().handles.at(handle).reader;
    // pcsc-lite waits for another handle's transaction before it resets the card.
    if (disposition == SCARD_RESET_CARD || disposition == SCARD_UNPOWER_CARD) {
        if (!WaitForTransaction(index, handle, Fn::Disconnect)) return call.Return(SCARD_E_SHARING_VIOLATION);
        if (const LONG rc = CheckHandle(handle)) return call.Return(rc);
    }
    // The handle's hold on the reader is dropped and the handle erased before the power cycle, so
    // the cycle marks only the handles that remain.
    TheState().readers[index].DropLockOf(handle);
    TheState().handles.erase(handle);
    // Eject: the readers we stand for cannot eject; the card stays as it is.
    if (disposition == SCARD_RESET_CARD || disposition == SCARD_UNPOWER_CARD)
        PowerCycle(index, disposition, std::nullopt);
    return call.Return(SCARD_S_SUCCESS);
}

// A pending event is checked both before and after the wait, since the wait can let a reset or
// removal happen. Repeated begins on the same handle add to lockCount; two begins need two ends
// before the reader is free.
LONG BeginTransaction(SCARDHANDLE handle)
{
    std::lock_guard lock(TheState().mutex);
    CallRecord call(Fn::BeginTransaction);
    call.details = Hex32(static_cast<std::uint64_t>(handle));
    if (auto forced = TakeForced(Fn::BeginTransaction)) return call.Return(*forced);
    if (const LONG rc = CheckHandle(handle)) return call.Return(rc);
    if (const LONG rc = PendingEvent(TheState().handles.at(handle))) return call.Return(rc);
    const std::size_t index = TheState().handles.at(handle).reader;
    if (!WaitForTransaction(index, handle, Fn::BeginTransaction)) return call.Return(SCARD_E_SHARING_VIOLATION);
    if (const LONG rc = CheckHandle(handle)) return call.Return(rc);
    if (const LONG rc = PendingEvent(TheState().handles.at(handle))) return call.Return(rc);
    ReaderState& reader = TheState().readers[index];
    reader.lockHolder = handle;
    ++reader.lockCount;
    return call.Return(SCARD_S_SUCCESS);
}

// Unlike BeginTransaction this never waits. Another holder answers SCARD_E_SHARING_VIOLATION at
// once, and no holder answers SCARD_E_NOT_TRANSACTED.
LONG EndTransaction(SCARDHANDLE handle, DWORD disposition)
{
    std::lock_guard lock(TheState().mutex);
    CallRecord call(Fn::EndTransaction);
    call.details = Hex32(static_cast<std::uint64_t>(handle)) + " disposition " + std::to_string(disposition);
    if (auto forced = TakeForced(Fn::EndTransaction)) return call.Return(*forced);
    if (const LONG rc = CheckHandle(handle)) return call.Return(rc);
    if (!ValidDisposition(disposition)) return call.Return(SCARD_E_INVALID_VALUE);
    if (const LONG rc = PendingEvent(TheState().handles.at(handle))) return call.Return(rc);
    const std::size_t index = TheState().handles.at(handle).reader;
    ReaderState& reader = TheState().readers[index];
    if (reader.lockHolder != 0 && reader.lockHolder != handle) return call.Return(SCARD_E_SHARING_VIOLATION);
    if (reader.lockHolder != handle) return call.Return(SCARD_E_NOT_TRANSACTED);
    // Every handle of the reader, this one too, learns of the reset.
    if (disposition == SCARD_RESET_CARD || disposition == SCARD_UNPOWER_CARD)
        PowerCycle(index, disposition, std::nullopt);
    // The reader is freed only when the count of nested begins reaches zero.
    if (--reader.lockCount <= 0) reader.DropLock();
    return call.Return(SCARD_S_SUCCESS);
}

// The APDU is logged before any check, so a rejected or forced call still shows what was sent. A
// forced result zeroes *responseLength and leaves `response` untouched.
LONG Transmit(SCARDHANDLE handle, const SCARD_IO_REQUEST* sendPci, LPCBYTE command, DWORD commandLength,
              SCARD_IO_REQUEST* receivePci, LPBYTE response, LPDWORD responseLength)
{
    std::lock_guard lock(TheState().mutex);
    CallRecord call(Fn::Transmit);
    const sim::Bytes apdu = command ? sim::Bytes(command, command + commandLength) : sim::Bytes{};
    call.details = sim::ToHex(apdu);
    if (auto forced = TakeForced(Fn::Transmit)) {
        if (responseLength) *responseLength = 0;
        return call.Return(*forced);
    }
    if (const LONG rc = CheckHandle(handle)) return call.Return(rc);
    if (!sendPci || !command || !response || !responseLength || commandLength == 0)
        return call.Return(SCARD_E_INVALID_PARAMETER);
    // A command longer than MAX_BUFFER_SIZE_EXTENDED is refused before it reaches the card.
    if (commandLength > MAX_BUFFER_SIZE_EXTENDED) return call.Return(SCARD_E_INSUFFICIENT_BUFFER);
    const std::size_t index = TheState().handles.at(handle).reader;
    if (!WaitForTransaction(index, handle, Fn::Transmit)) return call.Return(SCARD_E_SHARING_VIOLATION);
    if (const LONG rc = CheckHandle(handle)) return call.Return(rc);
    if (const LONG rc = PendingEvent(TheState().handles.at(handle))) return call.Return(rc);
    ReaderState& reader = TheState().readers[index];
    if (!reader.present) return call.Return(SCARD_E_NO_SMARTCARD);
    // RAW is accepted whatever protocol the reader negotiated. T0 or T1 must equal it; a T1
    // request on a T0 card answers SCARD_E_PROTO_MISMATCH.
    if (sendPci->dwProtocol != SCARD_PROTOCOL_RAW && sendPci->dwProtocol != reader.protocol)
        return call.Return(SCARD_E_PROTO_MISMATCH);

    // No answer has two meanings. A torn simulator takes the card out of the reader (event counter
    // +1, handles marked removed); otherwise the card is mute for this command.
    const auto answer = reader.card->Transmit(apdu);
    if (!answer) {
        *responseLength = 0;
        if (reader.card->IsTorn()) {
            TakeCardOut(index);
            return call.Return(SCARD_W_REMOVED_CARD);
        }
        call.details += " -> (no answer)";
        return call.Return(SCARD_E_NOT_TRANSACTED);
    }
    call.details += " -> " + sim::ToHex(*answer);
    // Here the simulator has already run the command. A caller that retries with a larger buffer
    // sends it to the card a second time. *responseLength is set to the size needed, e.g. 0x12 for
    // an 18-byte answer.
    if (answer->size() > *responseLength) {
        *responseLength = answer->size();
        return call.Return(SCARD_E_INSUFFICIENT_BUFFER);
    }
    if (!answer->empty()) std::memcpy(response, answer->data(), answer->size());
    *responseLength = answer->size();
    // `receivePci` is optional; when given, it gets the reader's protocol even if the caller sent
    // RAW.
    if (receivePci) {
        receivePci->dwProtocol = reader.protocol;
        receivePci->cbPciLength = sizeof(SCARD_IO_REQUEST);
    }
    return call.Return(SCARD_S_SUCCESS);
}

// Lengths that are null are pointed at a local, so the rest of the function can always read and
// write through them. The capacities are kept before the outputs are cleared, so CopyOut later
// sees the sizes the caller offered.
LONG Status(SCARDHANDLE handle, LPSTR readerName, LPDWORD readerNameLength, LPDWORD state, LPDWORD protocol, LPBYTE atr,
            LPDWORD atrLength)
{
    std::lock_guard lock(TheState().mutex);
    CallRecord call(Fn::Status);
    call.details = Hex32(static_cast<std::uint64_t>(handle));
    // Outputs are cleared first, as pcsc-lite's client does.
    DWORD unusedLength = 0;
    if (!readerNameLength) readerNameLength = &unusedLength;
    if (!atrLength) atrLength = &unusedLength;
    const DWORD nameCapacity = *readerNameLength;
    const DWORD atrCapacity = *atrLength;
    *readerNameLength = 0;
    *atrLength = 0;
    if (state) *state = 0;
    if (protocol) *protocol = 0;
    if (auto forced = TakeForced(Fn::Status)) return call.Return(*forced);
    if (const LONG rc = CheckHandle(handle)) return call.Return(rc);
    const std::size_t index = TheState().handles.at(handle).reader;
    if (!WaitForTransaction(index, handle, Fn::Status)) return call.Return(SCARD_E_SHARING_VIOLATION);
    if (const LONG rc = CheckHandle(handle)) return call.Return(rc);
    if (const LONG rc = PendingEvent(TheState().handles.at(handle))) return call.Return(rc);

    const ReaderState& reader = TheState().readers[index];
    // The event counter fills the upper 16 bits. A counter of 3 gives 0x0003xxxx, the same layout
    // as GetStatusChange's dwEventState.
    const DWORD bits = (static_cast<DWORD>(reader.eventCounter) << 16) | ReaderStateBits(reader);
    if (state) *state = bits;
    if (protocol) *protocol = reader.present ? reader.protocol : SCARD_PROTOCOL_UNDEFINED;
    call.details += " -> state " + Hex32(bits);

    sim::Bytes name(reader.name.begin(), reader.name.end());
    name.push_back(0);
    *readerNameLength = nameCapacity;
    // Both copies are always tried. The call answers the name copy's error when there is one, else
    // the ATR copy's.
    LONG rc = CopyOut(name, reinterpret_cast<LPBYTE>(readerName), readerNameLength);
    // An absent or mute card reports an empty ATR.
    const sim::Bytes cardAtr = reader.Powered() ? reader.card->Atr() : sim::Bytes{};
    *atrLength = atrCapacity;
    const LONG atrRc = CopyOut(cardAtr, atr, atrLength);
    if (rc == SCARD_S_SUCCESS) rc = atrRc;
    return call.Return(rc);
}

// A missing length pointer is refused before the handle is checked. Another handle's transaction
// answers SCARD_E_SHARING_VIOLATION at once, without a wait. CopyOut fills `value` against
// *length.
LONG GetAttrib(SCARDHANDLE handle, DWORD attribute, LPBYTE value, LPDWORD length)
{
    std::lock_guard lock(TheState().mutex);
    CallRecord call(Fn::GetAttrib);
    call.details = Hex32(static_cast<std::uint64_t>(handle)) + " attribute " + Hex32(attribute);
    if (auto forced = TakeForced(Fn::GetAttrib)) return call.Return(*forced);
    if (!length) return call.Return(SCARD_E_INVALID_PARAMETER);
    if (const LONG rc = CheckHandle(handle)) return call.Return(rc);
    const HandleState& state = TheState().handles.at(handle);
    const ReaderState& reader = TheState().readers[state.reader];
    if (reader.lockHolder != 0 && reader.lockHolder != handle) return call.Return(SCARD_E_SHARING_VIOLATION);
    if (const LONG rc = PendingEvent(state)) return call.Return(rc);
    const auto found = AttributeValue(reader, attribute);
    if (!found) return call.Return(SCARD_E_UNSUPPORTED_FEATURE);
    call.details += " -> " + sim::ToHex(*found);
    return call.Return(CopyOut(*found, value, length));
}

} // namespace fakepcsc::detail

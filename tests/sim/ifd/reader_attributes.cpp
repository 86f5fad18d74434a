/*
 * Turns a capability or attribute tag into its encoded bytes. ReadAttribute asks the slot for
 * presence, power state, ATR and channel on every call, so each answer follows the control folder
 * at that moment. The vendor name, version and slot counts are fixed constants, and any other tag
 * gets nullopt.
 */
#include "tests/sim/ifd/reader_attributes.h"

#include <ifdhandler.h>
#include <reader.h>

#include <cstring>
#include <string_view>

namespace sim::ifd {
namespace {

Bytes Dword(std::uint32_t value)
{
    // Widened to the platform DWORD and copied in native byte order, so 0x01000000 on
    // little-endian amd64 becomes 00 00 00 01 00 00 00 00.
    const DWORD native = value;
    Bytes bytes(sizeof native);
    std::memcpy(bytes.data(), &native, sizeof native);
    return bytes;
}

Bytes TextWithNul(std::string_view text)
{
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// ICC presence as CCID readers report it: 2 for a card in the slot.
constexpr std::uint8_t kCardPresent = 2;
constexpr std::uint8_t kCardAbsent = 0;

} // namespace

std::optional<Bytes> ReadAttribute(SimulatedSlot& slot, unsigned long tag)
{
    switch (tag) {
    case TAG_IFD_ATR:
    case SCARD_ATTR_ATR_STRING: return slot.CurrentAtr();
    case SCARD_ATTR_ICC_PRESENCE: return Bytes{slot.CardPresent() ? kCardPresent : kCardAbsent};
    // 1 only while the contacts are powered; an inserted but unpowered card gives 0.
    case SCARD_ATTR_ICC_INTERFACE_STATUS: return Bytes{static_cast<std::uint8_t>(slot.IsPowered() ? 1 : 0)};
    case SCARD_ATTR_CHANNEL_ID: return Dword(slot.ChannelId());
    case SCARD_ATTR_VENDOR_NAME: return TextWithNul(kVendorName);
    case SCARD_ATTR_VENDOR_IFD_VERSION: return Dword(kDriverVersion);
    case TAG_IFD_SLOTS_NUMBER: return Bytes{1};
    case TAG_IFD_SIMULTANEOUS_ACCESS: return Bytes{kSimultaneousReaders};
    default: return std::nullopt;
    }
}

} // namespace sim::ifd

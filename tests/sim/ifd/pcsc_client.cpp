/*
 * Wraps raw pcsc-lite calls for the tests. PcscContext lists reader names. PcscCard connects to
 * one reader, then exchanges APDUs under T=0, reads attributes and reads status through that
 * handle. Every call keeps its return code as a 32-bit value. Buffers are trimmed to the length
 * the library reports only on success, so a failed call yields an empty result.
 */
#include "tests/sim/ifd/pcsc_client.h"

namespace sim::ifd {

std::vector<std::string> PcscContext::Readers() const
{
    // The first call passes no buffer and only learns the size of the reader multi-string; a
    // failure at either call gives an empty list.
    DWORD size = 0;
    if (Code(SCardListReaders(context_, nullptr, nullptr, &size)) != SCARD_S_SUCCESS) return {};
    std::string buffer(size, '\0');
    if (Code(SCardListReaders(context_, nullptr, buffer.data(), &size)) != SCARD_S_SUCCESS) return {};
    std::vector<std::string> names;
    // The buffer holds NUL-terminated names back to back, ended by an empty one: "A\0BC\0\0" gives
    // "A" (at 0) and "BC" (at 2), then stops at index 5.
    for (std::size_t at = 0; at < buffer.size() && buffer[at] != '\0';) {
        names.emplace_back(buffer.c_str() + at);
        at += names.back().size() + 1;
    }
    return names;
}

PcscCard::PcscCard(const PcscContext& context, const std::string& reader, DWORD shareMode, DWORD protocols)
    : rv_(Code(SCardConnect(context.Get(), reader.c_str(), shareMode, protocols, &handle_, &protocol_)))
{}

PcscCard::~PcscCard()
{
    // Only a successful connect left a handle to release.
    if (rv_ == SCARD_S_SUCCESS) SCardDisconnect(handle_, SCARD_LEAVE_CARD);
}

Bytes PcscCard::Transmit(const Bytes& command, std::uint32_t& rv) const
{
    Bytes response(MAX_BUFFER_SIZE);
    DWORD length = response.size();
    rv = Code(SCardTransmit(handle_, SCARD_PCI_T0, command.data(), command.size(), nullptr, response.data(), &length));
    response.resize(rv == SCARD_S_SUCCESS ? length : 0);
    return response;
}

Bytes PcscCard::Attribute(DWORD id, std::uint32_t& rv, DWORD capacity) const
{
    Bytes value(capacity);
    DWORD length = capacity;
    rv = Code(SCardGetAttrib(handle_, id, value.data(), &length));
    value.resize(rv == SCARD_S_SUCCESS ? length : 0);
    return value;
}

PcscCard::Status PcscCard::CardStatus() const
{
    char reader[MAX_READERNAME] = {};
    DWORD readerLength = sizeof reader;
    Bytes atr(MAX_ATR_SIZE);
    DWORD atrLength = atr.size();
    Status status{};
    status.rv =
        Code(SCardStatus(handle_, reader, &readerLength, &status.state, &status.protocol, atr.data(), &atrLength));
    if (status.rv == SCARD_S_SUCCESS) {
        status.reader = reader;
        atr.resize(atrLength);
        status.atr = atr;
    }
    return status;
}

} // namespace sim::ifd

// Small RAII helpers over raw pcsc-lite calls for the tests on real PC/SC.
#pragma once

#include <winscard.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim/card_simulator.h"

namespace sim::ifd {

// Result codes are 64-bit LONGs on amd64: tests compare them as 32-bit codes.
inline std::uint32_t Code(LONG rv)
{
    return static_cast<std::uint32_t>(rv);
}

class PcscContext {
public:
    PcscContext() : rv_(Code(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_))) {}
    ~PcscContext()
    {
        if (rv_ == SCARD_S_SUCCESS) SCardReleaseContext(context_);
    }
    PcscContext(const PcscContext&) = delete;
    PcscContext& operator=(const PcscContext&) = delete;
    std::uint32_t Result() const { return rv_; }
    SCARDCONTEXT Get() const { return context_; }

    // The readers SCardListReaders gives, in its order.
    std::vector<std::string> Readers() const;

private:
    SCARDCONTEXT context_ = 0;
    std::uint32_t rv_;
};

class PcscCard {
public:
    PcscCard(const PcscContext& context, const std::string& reader, DWORD shareMode, DWORD protocols);
    ~PcscCard();
    PcscCard(const PcscCard&) = delete;
    PcscCard& operator=(const PcscCard&) = delete;

    std::uint32_t Result() const { return rv_; } // of SCardConnect
    SCARDHANDLE Get() const { return handle_; }
    DWORD Protocol() const { return protocol_; }

    // SCardTransmit under T=0; `rv` receives its code.
    Bytes Transmit(const Bytes& command, std::uint32_t& rv) const;
    // SCardGetAttrib into a buffer of `capacity` bytes; `rv` receives its code.
    Bytes Attribute(DWORD id, std::uint32_t& rv, DWORD capacity = 264) const;

    struct Status {
        std::uint32_t rv;
        std::string reader;
        DWORD state;
        DWORD protocol;
        Bytes atr;
    };
    Status CardStatus() const;

private:
    SCARDHANDLE handle_ = 0;
    DWORD protocol_ = 0;
    std::uint32_t rv_;
};

} // namespace sim::ifd

// The driver interface pcscd loads (libifd_cardsim.so): one simulated reader per
// reader configuration entry, its DEVICENAME being the reader's control folder.
// pcscd is C and knows nothing of exceptions: every entry point catches them all
// and reports a communication error instead.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// The header declares the entry points without C linkage or visibility: give
// them both, since pcscd finds them by their C names in a library built with
// hidden visibility.
#pragma GCC visibility push(default)
extern "C" {
#include <ifdhandler.h>
}
#pragma GCC visibility pop

#include "tests/sim/ifd/reader_attributes.h"
#include "tests/sim/ifd/simulated_slot.h"

namespace {

using sim::ifd::SimulatedSlot;

// pcscd calls the readers of one driver from several threads (event handlers,
// client requests); the slots share nothing but this table, so one lock suffices.
std::mutex g_mutex;
std::map<DWORD, std::unique_ptr<SimulatedSlot>> g_slots; // by reader index (Lun high half)

DWORD ReaderIndex(DWORD lun)
{
    return (lun >> 16) & 0xFFFF;
}

// Each reader has one slot: any other slot number names no device.
SimulatedSlot* FindSlot(DWORD lun)
{
    if ((lun & 0xFFFF) != 0) return nullptr;
    const auto found = g_slots.find(ReaderIndex(lun));
    return found == g_slots.end() ? nullptr : found->second.get();
}

template <typename Body>
RESPONSECODE Guarded(const char* entry, Body&& body) noexcept
{
    try {
        const std::lock_guard<std::mutex> lock(g_mutex);
        return body();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ifd_cardsim %s: %s\n", entry, error.what());
    } catch (...) {
        std::fprintf(stderr, "ifd_cardsim %s: unknown exception\n", entry);
    }
    return IFD_COMMUNICATION_ERROR;
}

} // namespace

extern "C" {

RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName)
{
    return Guarded(__func__, [&]() -> RESPONSECODE {
        struct stat info {};
        if (DeviceName == nullptr || ::stat(DeviceName, &info) != 0 || !S_ISDIR(info.st_mode)) {
            std::fprintf(stderr, "ifd_cardsim: control folder '%s' is not a folder\n",
                         DeviceName ? DeviceName : "(none)");
            return IFD_NO_SUCH_DEVICE;
        }
        if ((Lun & 0xFFFF) != 0) return IFD_NO_SUCH_DEVICE;
        g_slots[ReaderIndex(Lun)] =
            std::make_unique<SimulatedSlot>(DeviceName, static_cast<std::uint16_t>(ReaderIndex(Lun)));
        return IFD_SUCCESS;
    });
}

// Every simulated reader needs its control folder: a bare channel number names none.
RESPONSECODE IFDHCreateChannel(DWORD, DWORD)
{
    return IFD_NO_SUCH_DEVICE;
}

RESPONSECODE IFDHCloseChannel(DWORD Lun)
{
    return Guarded(__func__, [&]() -> RESPONSECODE {
        g_slots.erase(ReaderIndex(Lun));
        return IFD_SUCCESS;
    });
}

RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length, PUCHAR Value)
{
    return Guarded(__func__, [&]() -> RESPONSECODE {
        SimulatedSlot* slot = FindSlot(Lun);
        if (slot == nullptr) return IFD_NO_SUCH_DEVICE;
        if (Length == nullptr) return IFD_COMMUNICATION_ERROR;
        const auto value = sim::ifd::ReadAttribute(*slot, Tag);
        if (!value) return IFD_ERROR_TAG;
        if (Value != nullptr) {
            if (value->size() > *Length) return IFD_ERROR_INSUFFICIENT_BUFFER;
            if (!value->empty()) std::memcpy(Value, value->data(), value->size());
        }
        *Length = value->size();
        return IFD_SUCCESS;
    });
}

RESPONSECODE IFDHSetCapabilities(DWORD, DWORD, DWORD, PUCHAR)
{
    return IFD_ERROR_TAG;
}

// The card families spoken here are T=0 cards.
RESPONSECODE IFDHSetProtocolParameters(DWORD Lun, DWORD Protocol, UCHAR, UCHAR, UCHAR, UCHAR)
{
    return Guarded(__func__, [&]() -> RESPONSECODE {
        if (FindSlot(Lun) == nullptr) return IFD_NO_SUCH_DEVICE;
        return Protocol == SCARD_PROTOCOL_T0 ? IFD_SUCCESS : IFD_PROTOCOL_NOT_SUPPORTED;
    });
}

RESPONSECODE IFDHPowerICC(DWORD Lun, DWORD Action, PUCHAR Atr, PDWORD AtrLength)
{
    return Guarded(__func__, [&]() -> RESPONSECODE {
        if (AtrLength != nullptr) *AtrLength = 0;
        SimulatedSlot* slot = FindSlot(Lun);
        if (slot == nullptr) return IFD_NO_SUCH_DEVICE;
        std::optional<sim::Bytes> atr;
        switch (Action) {
        case IFD_POWER_DOWN: slot->PowerDown(); return IFD_SUCCESS;
        case IFD_POWER_UP: atr = slot->PowerUp(); break;
        case IFD_RESET: atr = slot->WarmReset(); break;
        default: return IFD_NOT_SUPPORTED;
        }
        // The caller's buffer holds MAX_ATR_SIZE bytes; a fixture with a longer ATR
        // is refused rather than copied past it.
        if (!atr || atr->empty() || atr->size() > MAX_ATR_SIZE || Atr == nullptr || AtrLength == nullptr) {
            if (atr) slot->PowerDown();
            return IFD_ERROR_POWER_ACTION;
        }
        std::memcpy(Atr, atr->data(), atr->size());
        *AtrLength = atr->size();
        return IFD_SUCCESS;
    });
}

RESPONSECODE IFDHTransmitToICC(DWORD Lun, SCARD_IO_HEADER SendPci, PUCHAR TxBuffer, DWORD TxLength, PUCHAR RxBuffer,
                               PDWORD RxLength, PSCARD_IO_HEADER RecvPci)
{
    // The time the reader is told to take per command, spent outside the lock so that
    // the other readers go on meanwhile.
    std::chrono::milliseconds delay(0);
    Guarded(__func__, [&]() -> RESPONSECODE {
        if (SimulatedSlot* slot = FindSlot(Lun)) delay = slot->CommandDelay();
        return IFD_SUCCESS;
    });
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return Guarded(__func__, [&]() -> RESPONSECODE {
        if (RxLength == nullptr) return IFD_COMMUNICATION_ERROR;
        const DWORD capacity = *RxLength;
        *RxLength = 0;
        SimulatedSlot* slot = FindSlot(Lun);
        if (slot == nullptr) return IFD_NO_SUCH_DEVICE;
        if (TxBuffer == nullptr || TxLength == 0 || RxBuffer == nullptr) return IFD_COMMUNICATION_ERROR;
        const auto exchange = slot->Transmit(sim::Bytes(TxBuffer, TxBuffer + TxLength));
        switch (exchange.outcome) {
        case SimulatedSlot::Outcome::kNoCard: return IFD_ICC_NOT_PRESENT;
        case SimulatedSlot::Outcome::kNoAnswer: return IFD_RESPONSE_TIMEOUT;
        case SimulatedSlot::Outcome::kAnswered: break;
        }
        if (exchange.response.size() > capacity) return IFD_ERROR_INSUFFICIENT_BUFFER;
        if (!exchange.response.empty()) std::memcpy(RxBuffer, exchange.response.data(), exchange.response.size());
        *RxLength = exchange.response.size();
        if (RecvPci != nullptr) *RecvPci = SendPci;
        return IFD_SUCCESS;
    });
}

// The simulated readers have no reader-side features (PIN pad, display, escape commands).
RESPONSECODE IFDHControl(DWORD, DWORD, PUCHAR, DWORD, PUCHAR, DWORD, LPDWORD pdwBytesReturned)
{
    if (pdwBytesReturned != nullptr) *pdwBytesReturned = 0;
    return IFD_ERROR_NOT_SUPPORTED;
}

RESPONSECODE IFDHICCPresence(DWORD Lun)
{
    return Guarded(__func__, [&]() -> RESPONSECODE {
        SimulatedSlot* slot = FindSlot(Lun);
        if (slot == nullptr) return IFD_NO_SUCH_DEVICE;
        return slot->PollPresence() ? IFD_ICC_PRESENT : IFD_ICC_NOT_PRESENT;
    });
}

} // extern "C"

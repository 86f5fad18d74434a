// The reader attributes the driver answers, encoded the way a CCID reader's driver
// encodes them under pcsc-lite: one byte for the ICC state values and the slot
// counts, a native DWORD (8 bytes on amd64) for version and channel, the vendor
// name with its terminating NUL, the ATR bytes as they are.
#pragma once

#include <cstdint>
#include <optional>

#include "tests/sim/card_simulator.h"
#include "tests/sim/ifd/simulated_slot.h"

namespace sim::ifd {

inline constexpr const char* kVendorName = "Cordalis";
inline constexpr std::uint32_t kDriverVersion = 0x01000000; // 1.0.0 as 0xMMmmbbbb
// Readers one driver instance serves; pcscd handles no more than 16 readers.
inline constexpr std::uint8_t kSimultaneousReaders = 16;

// The value of a capability tag or reader attribute, or nullopt when the driver
// does not answer it (the resource manager then reports an unsupported feature).
std::optional<Bytes> ReadAttribute(SimulatedSlot& slot, unsigned long tag);

} // namespace sim::ifd

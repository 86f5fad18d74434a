// The Orvane card of generation 1: a nibble-addressed memory read with class BC.
//
// Fixture keys (top level; numbers in hex unless said):
//   family = orvane1
//   atr = 3B 65 00 00 A4 09 69 90 00
//   mask = 2118            mask word; the mask-type answer carries mask + 8
//   mask_version = 13      decimal: 13 IGEA, 14 SCOT
//   base = 0200            nibble address of the data area (zone word 1)
//   end = 1800             nibble address below which the table of contents sits
//   application = 3F85     application number (manufacturing zone bytes 24-25)
//   flags = 00 00          manufacturing zone bytes 26-27
//   issuer = 123           decimal issuer value (bytes 34-35 hold it shifted left 5)
//   serial = 1234567       decimal serial number; its bits 23-26 must equal the low
//                          four bits of the application number
//   header_word = 00000001 the word just below the data area (all FF: anonymous card)
//   signature_key = ...    key of the signature command (HMAC-SHA256, first 8 bytes)
//   status_all = 6A81      optional: every command is answered with this status only
// then `[zone N]` and `[beneficiary K]` sections (tests/sim/orvane1/zone_encoder.h).
#pragma once

#include <cstdint>

#include "tests/sim/card_image.h"
#include "tests/sim/card_simulator.h"

namespace sim {

// The nibble address of the manufacturing zone and of the serial block for a mask word.
constexpr int ManufacturingZoneAddress(int maskWord)
{
    return maskWord - 0x50;
}
constexpr int SerialBlockAddress(int maskWord)
{
    return maskWord - 0x20;
}

class Orvane1Card : public CardSimulator {
public:
    explicit Orvane1Card(const CardImage& image);

    // The whole memory, byte at nibble address A is memory()[A / 2].
    const Bytes& Memory() const { return memory_; }

protected:
    Bytes Process(const Bytes& command) override;
    void ResetVolatileState() override;

private:
    Bytes Read(const Bytes& command) const;
    Bytes Sign(const Bytes& command);
    Bytes MaskTypeBlock() const;

    int maskWord_;
    int maskVersion_;
    Bytes signatureKey_;
    std::optional<std::uint16_t> statusAll_;
    Bytes memory_;
    Bytes lastResult_;
};

} // namespace sim

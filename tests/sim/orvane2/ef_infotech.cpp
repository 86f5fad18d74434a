/*
 * Builds the EF-INFOTECH file bytes from an InfotechContent. Four items (the cache key, the update
 * date and the 'M' and 'V' application records) are wrapped in one A0 TLV. One TLV per entry
 * follows, and the whole body is prefixed with E0 82 and its two-byte length. Every TLV uses a
 * one-byte length, which bounds each item to 127 bytes.
 */
#include "tests/sim/orvane2/ef_infotech.h"

#include <iterator>
#include <stdexcept>

namespace sim {
namespace {

void AppendTlv(Bytes& out, std::uint8_t tag, const Bytes& value)
{
    if (value.size() > 0x7F) throw std::runtime_error("EF-INFOTECH item longer than 127 bytes");
    out.push_back(tag);
    out.push_back(static_cast<std::uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

// The record is kind, 00, 2F, the name length, then the name. For example, 'M' with "TEST-MF"
// gives 'M' 00 2F 07 followed by 7 bytes.
Bytes ApplicationRecord(std::uint8_t kind, const Bytes& dfName)
{
    Bytes record = dfName;
    const std::uint8_t head[] = {kind, 0x00, 0x2F, static_cast<std::uint8_t>(dfName.size())};
    record.insert(record.begin(), std::begin(head), std::end(head));
    return record;
}

} // namespace

Bytes BuildEfInfotech(const InfotechContent& content)
{
    Bytes items;
    AppendTlv(items, 0x80, content.cacheKey);
    AppendTlv(items, 0x81, content.updateDate);
    AppendTlv(items, 0x82, ApplicationRecord('M', content.mfName));
    AppendTlv(items, 0x82, ApplicationRecord('V', content.applicationName));
    Bytes body;
    AppendTlv(body, 0xA0, items);
    for (const auto& entry : content.entries) {
        if (entry.name.size() > 8) throw std::runtime_error("EF-INFOTECH name over 8 characters: " + entry.name);
        // Each entry's value is 14 bytes: the name padded with blanks to 8, 'V', 00, the two
        // identifier bytes, and the 16-bit value high byte first.
        Bytes value(entry.name.begin(), entry.name.end());
        value.resize(8, ' ');
        const Bytes data{'V',
                         0x00,
                         entry.id[0],
                         entry.id[1],
                         static_cast<std::uint8_t>(entry.value >> 8),
                         static_cast<std::uint8_t>(entry.value)};
        value.insert(value.end(), data.begin(), data.end());
        AppendTlv(body, entry.tag, value);
    }
    // The body length is always written in the two-byte 82 form, even for a short body.
    const std::uint8_t header[] = {0xE0, 0x82, static_cast<std::uint8_t>(body.size() >> 8),
                                   static_cast<std::uint8_t>(body.size())};
    body.insert(body.begin(), std::begin(header), std::end(header));
    return body;
}

} // namespace sim

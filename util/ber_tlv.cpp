#include "util/ber_tlv.h"

#include <cstddef>
#include <cstring>

namespace {

// A wanted tag (from the caller's path) longer than this is refused; BER tags of
// card data have one to three bytes.
constexpr uint16_t kMaxWantedTagSize = 8;

struct TlvHeader {
    uint8_t constructed = 0;
    uint16_t tagSize = 0;
    uint16_t lengthFieldSize = 0;
    uint16_t valueLength = 0;

    size_t HeaderSize() const { return static_cast<size_t>(tagSize) + lengthFieldSize; }
};

uint16_t ReadHeader(const uint8_t* data, size_t available, TlvHeader& header)
{
    const auto limit = static_cast<uint16_t>(available > UINT16_MAX ? UINT16_MAX : available);
    TlvHeader read;
    if (TlvReadTag(data, limit, &read.constructed, &read.tagSize) != UTIL_OK) return UTIL_ERR_TLV;
    if (TlvReadLength(data + read.tagSize, static_cast<uint16_t>(limit - read.tagSize), &read.valueLength,
                      &read.lengthFieldSize) != UTIL_OK)
        return UTIL_ERR_TLV;
    header = read;
    return UTIL_OK;
}

// Size of the wanted tag at `tag`, by the same rule as the data's tags. The tag
// comes from a path ended by a zero byte, so a zero byte never belongs to it: a
// tag cut by the terminator, or longer than any card tag, gives 0.
uint16_t WantedTagSize(const uint8_t* tag)
{
    if (tag[0] == 0) return 0;
    if ((tag[0] & 0x1F) != 0x1F) return 1;
    uint16_t size = 1;
    while (size < kMaxWantedTagSize && tag[size] != 0 && (tag[size] & 0x80)) ++size;
    if (size >= kMaxWantedTagSize || tag[size] == 0) return 0;
    return size + 1;
}

struct Match {
    size_t offset = 0; // of the element, from the start of the data
    TlvHeader header;
};

// Depth-first search of `tag` in data[start..end-1].
uint16_t FindTagIn(const uint8_t* data, size_t start, size_t end, const uint8_t* tag, uint16_t tagSize, Match& match)
{
    size_t pos = start;
    while (pos < end) {
        match.offset = pos;
        TlvHeader header;
        if (ReadHeader(data + pos, end - pos, header) != UTIL_OK) return UTIL_ERR_TLV;
        const size_t valuePos = pos + header.HeaderSize();
        const size_t valueEnd = valuePos + header.valueLength;
        if (header.tagSize == tagSize && std::memcmp(data + pos, tag, tagSize) == 0) {
            // A match that leaves nothing after its header ends the data: not found.
            if (valuePos >= end) return UTIL_ERR_TLV;
            if (!header.constructed && valueEnd > end) return UTIL_ERR_TLV;
            match.header = header;
            return UTIL_OK;
        }
        pos = header.constructed ? valuePos : valueEnd;
    }
    return UTIL_ERR_TLV;
}

} // namespace

extern "C" {

uint16_t TlvReadTag(const uint8_t* data, uint16_t available, uint8_t* constructed, uint16_t* tagSize)
{
    if (data == nullptr || available == 0) return UTIL_ERR_TLV;
    uint16_t size = 1;
    if ((data[0] & 0x1F) == 0x1F) {
        while (size < available && (data[size] & 0x80)) ++size;
        if (size >= available) return UTIL_ERR_TLV; // the closing byte is missing
        ++size;
    }
    *constructed = (data[0] & 0x20) ? 1 : 0;
    *tagSize = size;
    return UTIL_OK;
}

uint16_t TlvReadLength(const uint8_t* data, uint16_t available, uint16_t* valueLength, uint16_t* fieldSize)
{
    if (data == nullptr || available == 0) return UTIL_ERR_TLV;
    const uint8_t first = data[0];
    if (first < 0x80) {
        *valueLength = first;
        *fieldSize = 1;
        return UTIL_OK;
    }
    if (first == 0x81 || first == 0x82) {
        const uint16_t size = first == 0x81 ? 2 : 3;
        if (available < size) return UTIL_ERR_TLV;
        *valueLength = first == 0x81 ? data[1] : static_cast<uint16_t>(data[1] << 8 | data[2]);
        *fieldSize = size;
        return UTIL_OK;
    }
    // 0x80 (indefinite length) and 0x83 and above are not used by the cards.
    *fieldSize = first & 0x7F;
    return UTIL_ERR_TLV;
}

uint16_t TlvHeaderSize(const uint8_t* data, uint16_t available, uint16_t* size)
{
    TlvHeader header;
    if (ReadHeader(data, available, header) != UTIL_OK) return UTIL_ERR_TLV;
    *size = static_cast<uint16_t>(header.HeaderSize());
    return UTIL_OK;
}

uint16_t TlvElementSize(const uint8_t* data, uint16_t available, uint16_t* size)
{
    TlvHeader header;
    if (ReadHeader(data, available, header) != UTIL_OK) return UTIL_ERR_TLV;
    const size_t total = header.HeaderSize() + header.valueLength;
    if (total > available) return UTIL_ERR_TLV;
    *size = static_cast<uint16_t>(total);
    return UTIL_OK;
}

uint16_t TlvFindTag(const uint8_t* data, uint16_t length, const uint8_t* tag, uint16_t* offset)
{
    if (data == nullptr || tag == nullptr || offset == nullptr) return UTIL_ERR_TLV;
    const uint16_t tagSize = WantedTagSize(tag);
    if (tagSize == 0) return UTIL_ERR_TLV;
    Match match;
    const uint16_t result = FindTagIn(data, 0, length, tag, tagSize, match);
    *offset = static_cast<uint16_t>(match.offset);
    return result;
}

uint16_t TlvFindPath(const uint8_t* data, uint16_t length, const uint8_t* path, const uint8_t** value,
                     uint16_t* valueLength, uint16_t count)
{
    if (value == nullptr || valueLength == nullptr) return UTIL_ERR_TLV;
    *value = data;
    if (data == nullptr || path == nullptr || count == 0 || path[0] == 0) return UTIL_ERR_TLV;

    size_t start = 0;
    size_t end = length;
    bool firstTag = true;
    while (true) {
        const uint16_t tagSize = WantedTagSize(path);
        if (tagSize == 0) return UTIL_ERR_TLV;
        const bool lastTag = path[tagSize] == 0;
        // The path's first tag is searched until its count-th occurrence; later
        // tags take their first occurrence inside the element found before.
        const uint16_t occurrences = firstTag && !lastTag ? count : 1;
        Match match;
        for (uint16_t found = 0; found < occurrences; ++found) {
            if (FindTagIn(data, start, end, path, tagSize, match) != UTIL_OK) return UTIL_ERR_TLV;
            start = match.offset + match.header.HeaderSize() + match.header.valueLength;
        }
        const size_t valuePos = match.offset + match.header.HeaderSize();
        const size_t valueEnd = valuePos + match.header.valueLength;
        if (lastTag) {
            if (valueEnd > end) return UTIL_ERR_TLV; // a value cut by the end of the data
            *value = data + valuePos;
            *valueLength = match.header.valueLength;
            return UTIL_OK;
        }
        start = valuePos;
        end = valueEnd < end ? valueEnd : end;
        path += tagSize;
        firstTag = false;
    }
}

} // extern "C"

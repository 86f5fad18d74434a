// Fuzz entry for the parsers of card data: the BER-TLV walker, the ATR parser, the
// application-identifier search and the bit-field decoders. Each input feeds them all;
// the checks below abort on any result that points outside the input or overruns an
// output, and the sanitizers catch every read past the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "util/atr.h"
#include "util/ber_tlv.h"
#include "util/bit_fields.h"

namespace {

void Require(bool condition)
{
    if (!condition) std::abort();
}

void FuzzTlv(const uint8_t* data, uint16_t length, const uint8_t* path)
{
    const uint8_t* value = nullptr;
    uint16_t valueLength = 0;
    for (uint16_t count = 1; count <= 2; ++count) {
        if (TlvFindPath(data, length, path, &value, &valueLength, count) == UTIL_OK)
            Require(value >= data && value + valueLength <= data + length);
    }
    uint16_t offset = 0;
    if (TlvFindTag(data, length, path, &offset) == UTIL_OK) Require(offset < length);
    uint16_t size = 0;
    if (TlvElementSize(data, length, &size) == UTIL_OK) Require(size <= length);
    if (TlvHeaderSize(data, length, &size) == UTIL_OK) Require(size <= length);
}

void FuzzAtr(const uint8_t* data, uint16_t length)
{
    uint16_t total = 0, count = 0;
    const uint8_t* historical = nullptr;
    if (ParseAtr(data, length, &total, &historical, &count) == UTIL_OK)
        Require(total <= length && total <= UTIL_MAX_ATR && historical + count == data + total);
    const uint8_t aid[] = {0xA0, 0x00, 0x00};
    FindAid(data, length, aid, sizeof aid);
}

void FuzzBitFields(const uint8_t* data, uint16_t length, const std::string& format, uint16_t capacity)
{
    auto out = std::make_unique<char[]>(capacity == 0 ? 1 : capacity);
    uint16_t outLength = 0;
    uint8_t valid = 0;
    for (uint8_t keepBlanks = 0; keepBlanks <= 1; ++keepBlanks) {
        if (DecodeBitFields(data, length, &valid, format.c_str(), out.get(), &outLength, capacity, keepBlanks) ==
                UTIL_OK &&
            !format.empty())
            Require(outLength < capacity && out[outLength] == '\0' && valid <= 1);
    }
    auto copy = std::make_unique<uint8_t[]>(capacity == 0 ? 1 : capacity);
    CopyBitStream(data, length, &valid, copy.get(), &outLength, capacity);
    Require(outLength <= capacity);
}

} // namespace

// Input layout: one byte of format length f (mod 16), f format characters, one byte
// of output capacity, up to four bytes of path (ended by a zero byte or the limit),
// then the card data, copied to the heap so that nothing lies after it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 2 || size > 4096) return 0;
    size_t pos = 1;
    const size_t formatLength = std::min<size_t>(input[0] % 16, size - pos);
    std::string format(reinterpret_cast<const char*>(input + pos), formatLength);
    format = format.substr(0, std::strlen(format.c_str()));
    pos += formatLength;
    const uint16_t capacity = pos < size ? input[pos++] : 0;
    uint8_t path[5] = {};
    for (size_t i = 0; i < 4 && pos < size; ++i) {
        path[i] = input[pos++];
        if (path[i] == 0) break;
    }
    const size_t dataSize = size - pos;
    auto data = std::make_unique<uint8_t[]>(dataSize == 0 ? 1 : dataSize);
    if (dataSize > 0) std::memcpy(data.get(), input + pos, dataSize);
    const auto length = static_cast<uint16_t>(dataSize);

    FuzzTlv(data.get(), length, path);
    FuzzAtr(data.get(), length);
    FuzzBitFields(data.get(), length, format, capacity);
    return 0;
}

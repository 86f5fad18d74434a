#include "util/ber_tlv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

// Bytes on the heap with nothing after them, so that the sanitizers catch any
// read past the end.
struct CardData {
    explicit CardData(const Bytes& bytes)
        : storage(new uint8_t[bytes.size() == 0 ? 1 : bytes.size()]), size(bytes.size())
    {
        std::copy(bytes.begin(), bytes.end(), storage.get());
    }
    const uint8_t* data() const { return storage.get(); }
    uint16_t length() const { return static_cast<uint16_t>(size); }
    std::unique_ptr<uint8_t[]> storage;
    size_t size;
};

} // namespace

TEST(TlvReadTag, TagSizesAndConstructedFlag)
{
    const struct {
        Bytes data;
        uint16_t result;
        uint8_t constructed;
        uint16_t size;
    } cases[] = {
        {{0x5F, 0x20}, 0, 0, 2},
        {{0x9F, 0x81, 0x02}, 0, 0, 3},
        {{0x6F}, 0, 1, 1},
        {{0x84, 0x99}, 0, 0, 1},
        {{0x7F, 0x4E}, 0, 1, 2},
        {{0x1F}, UTIL_ERR_TLV, 9, 9},       // the next tag byte is missing
        {{0x9F, 0x81}, UTIL_ERR_TLV, 9, 9}, // the closing tag byte is missing
        {{0xFF, 0xFF, 0xFF}, UTIL_ERR_TLV, 9, 9},
        {{}, UTIL_ERR_TLV, 9, 9},
    };
    for (const auto& c : cases) {
        CardData data(c.data);
        uint8_t constructed = 9;
        uint16_t size = 9;
        EXPECT_EQ(TlvReadTag(data.data(), data.length(), &constructed, &size), c.result);
        EXPECT_EQ(constructed, c.constructed);
        EXPECT_EQ(size, c.size);
    }
}

TEST(TlvReadLength, AcceptsShort81And82FormsOnly)
{
    const struct {
        Bytes data;
        uint16_t result;
        uint16_t length;
        uint16_t fieldSize;
    } cases[] = {
        {{0x00}, 0, 0, 1},
        {{0x7F}, 0, 127, 1},
        {{0x81, 0x80}, 0, 128, 2},
        {{0x82, 0x01, 0x00}, 0, 256, 3},
        {{0x82, 0xFF, 0xFF}, 0, 65535, 3},
        {{0x80, 0x05}, UTIL_ERR_TLV, 999, 0}, // indefinite length refused
        {{0x83, 0x00, 0x00, 0x01}, UTIL_ERR_TLV, 999, 3},
        {{0x84, 0x00, 0x00, 0x00, 0x01}, UTIL_ERR_TLV, 999, 4},
        {{0xFF}, UTIL_ERR_TLV, 999, 127},
        {{0x81}, UTIL_ERR_TLV, 999, 999}, // truncated
        {{0x82, 0x01}, UTIL_ERR_TLV, 999, 999},
        {{}, UTIL_ERR_TLV, 999, 999},
    };
    for (const auto& c : cases) {
        CardData data(c.data);
        uint16_t length = 999, fieldSize = 999;
        EXPECT_EQ(TlvReadLength(data.data(), data.length(), &length, &fieldSize), c.result);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(fieldSize, c.fieldSize);
    }
}

TEST(TlvSizes, HeaderAndElementStayInsideTheData)
{
    const struct {
        Bytes data;
        uint16_t headerResult, header, elementResult, element;
    } cases[] = {
        {{0x84, 0x02, 0xA0, 0x00}, 0, 2, 0, 4},
        {{0x5F, 0x20, 0x81, 0x01, 0x41}, 0, 4, 0, 5},
        {{0x84, 0x03, 0xA0, 0x00}, 0, 2, UTIL_ERR_TLV, 0}, // value runs past the data
        {{0x5F, 0x20, 0x82, 0x01}, UTIL_ERR_TLV, 0, UTIL_ERR_TLV, 0},
        {{0x84, 0x80, 0x00, 0x00}, UTIL_ERR_TLV, 0, UTIL_ERR_TLV, 0},
        {{0x84}, UTIL_ERR_TLV, 0, UTIL_ERR_TLV, 0},
    };
    for (const auto& c : cases) {
        CardData data(c.data);
        uint16_t header = 0, element = 0;
        EXPECT_EQ(TlvHeaderSize(data.data(), data.length(), &header), c.headerResult);
        EXPECT_EQ(header, c.header);
        EXPECT_EQ(TlvElementSize(data.data(), data.length(), &element), c.elementResult);
        EXPECT_EQ(element, c.element);
    }
}

// Depth-first: primitive values are skipped, constructed ones entered; the offset is the element's.
TEST(TlvFindTag, FindsElementsDepthFirst)
{
    //                   0     1     2     3     4     5     6     7     8     9     10    11    12    13
    const CardData data({0x6F, 0x0C, 0x84, 0x02, 0xA0, 0x00, 0xA5, 0x06, 0x50, 0x02,
                         0x41, 0x42, 0x5F, 0x2D, 0x00, 0x9F, 0x81, 0x02, 0x01, 0x07});
    const struct {
        Bytes tag;
        uint16_t result;
        uint16_t offset;
    } cases[] = {
        {{0x6F}, 0, 0},
        {{0x84}, 0, 2},
        {{0xA5}, 0, 6},
        {{0x50}, 0, 8},
        {{0x5F, 0x2D}, 0, 12}, // empty value inside the data: found
        {{0x9F, 0x81, 0x02}, 0, 15},
        {{0x5F, 0x00}, UTIL_ERR_TLV, 0}, // a tag cut by its terminator is refused
        {{0x41}, UTIL_ERR_TLV, 0},       // bytes inside a primitive value are not searched
    };
    for (const auto& c : cases) {
        uint16_t offset = 0xFFFF;
        EXPECT_EQ(TlvFindTag(data.data(), data.length(), c.tag.data(), &offset), c.result) << int(c.tag[0]);
        if (c.result == 0) {
            EXPECT_EQ(offset, c.offset) << int(c.tag[0]);
        }
    }
}

// Malformed or cut data ends the search with 160, never a read past the end.
TEST(TlvFindTag, MalformedDataIsNotFound)
{
    const uint8_t wanted[] = {0x50};
    const Bytes cases[] = {
        {0x84, 0x02, 0x01, 0x02, 0x50, 0x00}, // last element matches with no value byte
        {0x50, 0x05, 0x41},                   // value runs past the end
        {0x84, 0x02, 0x01, 0x02, 0x5F},       // truncated tag before the match
        {0x84, 0x80, 0x50, 0x01, 0x41},       // indefinite length before the match
        {0x84, 0x83, 0x00, 0x00, 0x01, 0x50, 0x01, 0x41},
        {0xC1, 0x82, 0xFF, 0xFF, 0x00, 0x50, 0x01, 0x41}, // a huge primitive skips past the end
        {0x84, 0x81},                                     // truncated length
        {0x51, 0x01, 0x41, 0xFF, 0xFF},                   // padding bytes
        {},
    };
    for (const auto& bytes : cases) {
        CardData data(bytes);
        uint16_t offset = 0;
        EXPECT_EQ(TlvFindTag(data.data(), data.length(), wanted, &offset), UTIL_ERR_TLV);
    }
}

namespace {

struct PathResult {
    uint16_t code;
    Bytes value;
};

PathResult FindPath(const CardData& data, const Bytes& path, uint16_t count)
{
    Bytes terminated = path;
    terminated.push_back(0);
    const uint8_t* value = nullptr;
    uint16_t length = 0xFFFF;
    const uint16_t code = TlvFindPath(data.data(), data.length(), terminated.data(), &value, &length, count);
    if (code != 0) {
        EXPECT_EQ(value, data.data()); // the out value starts as the data's address
        return {code, {}};
    }
    EXPECT_GE(value, data.data());
    EXPECT_LE(value + length, data.data() + data.length());
    return {code, Bytes(value, value + length)};
}

} // namespace

// Outer then inner tag; the count picks the occurrence of the outer tag.
TEST(TlvFindPath, FollowsOuterThenInnerTag)
{
    const CardData data({0xE8, 0x06, 0x84, 0x01, 0xAA, 0x85, 0x01, 0xBB, // first E8
                         0xE8, 0x03, 0x84, 0x01, 0xCC,                   // second E8
                         0x84, 0x01, 0xDD});                             // an 84 outside every E8
    const struct {
        const char* name;
        Bytes path;
        uint16_t count;
        PathResult expected;
    } cases[] = {
        {"first E8, its 84", {0xE8, 0x84}, 1, {0, {0xAA}}},
        {"first E8, its 85", {0xE8, 0x85}, 1, {0, {0xBB}}},
        {"second E8", {0xE8, 0x84}, 2, {0, {0xCC}}},
        {"no third E8", {0xE8, 0x84}, 3, {UTIL_ERR_TLV, {}}},
        {"85 absent from the second E8", {0xE8, 0x85}, 2, {UTIL_ERR_TLV, {}}},
        {"single tag takes its first occurrence", {0x84}, 3, {0, {0xAA}}},
        {"whole outer value", {0xE8}, 1, {0, {0x84, 0x01, 0xAA, 0x85, 0x01, 0xBB}}},
        {"count 0", {0xE8, 0x84}, 0, {UTIL_ERR_TLV, {}}},
        {"empty path", {}, 1, {UTIL_ERR_TLV, {}}},
        {"unknown outer tag", {0xE9, 0x84}, 1, {UTIL_ERR_TLV, {}}},
    };
    for (const auto& c : cases) {
        const PathResult result = FindPath(data, c.path, c.count);
        EXPECT_EQ(result.code, c.expected.code) << c.name;
        EXPECT_EQ(result.value, c.expected.value) << c.name;
    }
}

// The inner tag is looked for only inside the outer element's value.
TEST(TlvFindPath, InnerTagMustBeInsideTheOuterElement)
{
    const CardData data({0xE8, 0x03, 0x85, 0x01, 0xBB, 0x84, 0x01, 0xCC});
    EXPECT_EQ(FindPath(data, {0xE8, 0x84}, 1).code, UTIL_ERR_TLV);
    EXPECT_EQ(FindPath(data, {0x84}, 1).value, Bytes{0xCC});
}

// Multi-byte tags, nested templates and three-tag paths.
TEST(TlvFindPath, NestedAndMultiByteTags)
{
    const CardData data(
        {0x70, 0x05, 0x5F, 0x20, 0x02, 0x41, 0x42, 0x61, 0x07, 0xA1, 0x05, 0x81, 0x03, 0x01, 0x02, 0x03});
    EXPECT_EQ(FindPath(data, {0x70, 0x5F, 0x20}, 1).value, (Bytes{0x41, 0x42}));
    EXPECT_EQ(FindPath(data, {0x81}, 1).value, (Bytes{0x01, 0x02, 0x03})); // found two levels down
    EXPECT_EQ(FindPath(data, {0x61, 0xA1, 0x81}, 1).value, (Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(FindPath(data, {0x70, 0xA1, 0x81}, 1).code, UTIL_ERR_TLV);
}

// A partial read of a file may cut the outer template: what is inside the data is still found,
// but a value cut by the end of the data is not handed out.
TEST(TlvFindPath, OuterTemplateCutByTheEndOfTheData)
{
    const CardData partial({0xE3, 0x20, 0x80, 0x01, 0x11, 0x81, 0x05, 0x01, 0x23, 0x45, 0x67, 0x89, 0x82});
    EXPECT_EQ(FindPath(partial, {0xE3, 0x81}, 1).value, (Bytes{0x01, 0x23, 0x45, 0x67, 0x89}));
    const CardData cutValue({0xE3, 0x20, 0x81, 0x05, 0x01, 0x23});
    EXPECT_EQ(FindPath(cutValue, {0xE3, 0x81}, 1).code, UTIL_ERR_TLV);
    EXPECT_EQ(FindPath(cutValue, {0xE3}, 1).code, UTIL_ERR_TLV);
    // Skipping a cut template to reach the second occurrence ends the data.
    EXPECT_EQ(FindPath(partial, {0xE3, 0x81}, 2).code, UTIL_ERR_TLV);
}

// Bad length fields on the way stop the walk.
TEST(TlvFindPath, MalformedDataOnTheWay)
{
    const Bytes cases[] = {
        {0xE8, 0x80, 0x84, 0x01, 0xAA},
        {0xE8, 0x83, 0x00, 0x00, 0x03, 0x84, 0x01, 0xAA},
        {0xE8, 0x03, 0x84, 0x81},
        {0xE8, 0x03, 0x84, 0x05, 0xAA},
        {0xE8},
    };
    for (const auto& bytes : cases) EXPECT_EQ(FindPath(CardData(bytes), {0xE8, 0x84}, 1).code, UTIL_ERR_TLV);
}

// A zero byte ends a path, so a tag that would need it as its closing byte is refused.
TEST(TlvFindPath, TagCutByThePathTerminator)
{
    const CardData data({0x9F, 0x81, 0x00, 0x01, 0xAA});
    EXPECT_EQ(FindPath(data, {0x9F, 0x81}, 1).code, UTIL_ERR_TLV);
    uint16_t offset = 0;
    const uint8_t cut[] = {0x5F, 0x00};
    EXPECT_EQ(TlvFindTag(data.data(), data.length(), cut, &offset), UTIL_ERR_TLV);
}

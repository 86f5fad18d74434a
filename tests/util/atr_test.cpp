#include "util/atr.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

// Heap bytes with nothing after them, so that the sanitizers catch any over-read.
std::unique_ptr<uint8_t[]> Exact(const Bytes& bytes)
{
    auto copy = std::make_unique<uint8_t[]>(bytes.empty() ? 1 : bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return copy;
}

Bytes WithHistorical(Bytes head, size_t count)
{
    for (size_t i = 0; i < count; ++i) head.push_back(static_cast<uint8_t>(0x40 + i));
    return head;
}

} // namespace

TEST(ParseAtr, FindsTheHistoricalBytes)
{
    const struct {
        const char* name;
        Bytes atr;
        uint16_t total, offset, count;
    } cases[] = {
        {"TD1 80, TD2 01", WithHistorical({0x3B, 0x8F, 0x80, 0x01}, 15), 19, 4, 15},
        {"with check byte",
         [] {
             auto a = WithHistorical({0x3B, 0x8F, 0x80, 0x01}, 15);
             a.push_back(0x99);
             return a;
         }(),
         19, 4, 15},
        {"TB1 TC1", WithHistorical({0x3B, 0x65, 0x00, 0x00}, 5), 9, 4, 5},
        {"TA1 TB1 TC1", WithHistorical({0x3B, 0x7F, 0x18, 0x00, 0x00}, 15), 20, 5, 15},
        {"TA1 TD1, TA2 TC2", WithHistorical({0x3F, 0x94, 0x11, 0x50, 0x20, 0x45}, 4), 10, 6, 4},
        {"no interface bytes", WithHistorical({0x3B, 0x02}, 2), 4, 2, 2},
        {"no historical bytes", {0x3B, 0x00}, 2, 2, 0},
    };
    for (const auto& c : cases) {
        const auto atr = Exact(c.atr);
        uint16_t total = 0, count = 0;
        const uint8_t* historical = nullptr;
        ASSERT_EQ(ParseAtr(atr.get(), static_cast<uint16_t>(c.atr.size()), &total, &historical, &count), 0) << c.name;
        EXPECT_EQ(total, c.total) << c.name;
        EXPECT_EQ(historical, atr.get() + c.offset) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
    }
}

// An ATR whose announced bytes run past its length (or past 33 bytes) is refused.
TEST(ParseAtr, RefusesTruncatedAtrs)
{
    Bytes chain = {0x3B, 0x80};
    for (int i = 0; i < 40; ++i) chain.push_back(0x80); // every TD announces another TD
    const Bytes cases[] = {
        {},
        {0x3B},
        {0x3B, 0x8F, 0x80},                           // TD2 missing
        WithHistorical({0x3B, 0x8F, 0x80, 0x01}, 14), // one historical byte short
        {0x3B, 0xF0, 0x11, 0x22, 0x33},               // TD1 missing
        // Four full groups and 15 historical bytes need 36 bytes; only 33 are read.
        WithHistorical({0x3B, 0xFF, 0x11, 0x22, 0x33, 0xF0, 0x11, 0x22, 0x33, 0xF0, 0x11,
                        0x22, 0x33, 0xF0, 0x11, 0x22, 0x33, 0x70, 0x11, 0x22, 0x33},
                       15),
        chain,
    };
    for (const auto& bytes : cases) {
        const auto atr = Exact(bytes);
        uint16_t total = 7, count = 7;
        const uint8_t* historical = nullptr;
        EXPECT_EQ(ParseAtr(atr.get(), static_cast<uint16_t>(bytes.size()), &total, &historical, &count), 1);
        EXPECT_EQ(total, 7);
        EXPECT_EQ(historical, nullptr);
    }
}

TEST(FindAid, LooksAfterEachTag4F)
{
    const Bytes orvane = {0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10, 0x01, 0x02, 0x03, 0x04};
    const Bytes other = {0xD2, 0x50, 0x00, 0x00, 0x01, 0x43, 0x01, 0x02};
    Bytes directory = {0x61, 0x0F, 0x4F, 0x0B};
    directory.insert(directory.end(), orvane.begin(), orvane.end());
    directory.insert(directory.end(), {0x50, 0x02, 0x41, 0x42});

    auto record = Exact(directory);
    const auto length = static_cast<uint16_t>(directory.size());
    EXPECT_EQ(FindAid(record.get(), length, orvane.data(), 11), 1);
    EXPECT_EQ(FindAid(record.get(), length, other.data(), 8), 0);
    EXPECT_EQ(FindAid(record.get(), length, orvane.data(), 5), 1); // a prefix matches

    // The record ends at its first zero byte.
    const Bytes afterZero = {0x61, 0x00, 0x4F, 0x02, 0xAA, 0xBB};
    record = Exact(afterZero);
    const Bytes aabb = {0xAA, 0xBB};
    EXPECT_EQ(FindAid(record.get(), 6, aabb.data(), 2), 0);

    // A candidate cut by the end of the record is not found, and nothing past it is read.
    const Bytes cut = {0x4F, 0x02, 0xAA};
    record = Exact(cut);
    EXPECT_EQ(FindAid(record.get(), 3, aabb.data(), 2), 0);
    const Bytes tagOnly = {0x4F};
    record = Exact(tagOnly);
    EXPECT_EQ(FindAid(record.get(), 1, aabb.data(), 2), 0);

    // After a mismatch at index i the scan goes on just past the differing byte,
    // so a 4F right after a failed candidate's length byte is not examined.
    const Bytes skipped = {0x4F, 0x02, 0x4F, 0x02, 0xAA, 0xBB};
    record = Exact(skipped);
    EXPECT_EQ(FindAid(record.get(), 6, aabb.data(), 2), 0);
    const Bytes second = {0x4F, 0x02, 0x11, 0x22, 0x4F, 0x02, 0xAA, 0xBB};
    record = Exact(second);
    EXPECT_EQ(FindAid(record.get(), 8, aabb.data(), 2), 1);
}

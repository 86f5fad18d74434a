#include "util/reader_list.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// Shaped like the card access library's reader record: a name, then fields, then the card type.
struct ReaderEntry {
    char name[256];
    unsigned char accessMode;
    uint16_t cardType;
};

uint16_t Cps(const ReaderEntry* entries, uint16_t count, uint16_t* matches)
{
    return FindUniqueCpsReader(entries, count, sizeof(ReaderEntry), offsetof(ReaderEntry, cardType), matches);
}

uint16_t Orvane(const ReaderEntry* entries, uint16_t count, uint16_t* matches)
{
    return FindUniqueOrvaneReader(entries, count, sizeof(ReaderEntry), offsetof(ReaderEntry, cardType), matches);
}

} // namespace

TEST(FindUniqueReader, CountsMatchesAndGivesTheLastIndexWhenUnique)
{
    ReaderEntry entries[5] = {};
    const uint16_t kinds[] = {0, 1, 3, 2, 4};
    for (int i = 0; i < 5; ++i) entries[i].cardType = kinds[i];

    uint16_t matches = 0;
    EXPECT_EQ(Cps(entries, 5, &matches), 3);
    EXPECT_EQ(matches, 1);
    matches = 0;
    EXPECT_EQ(Orvane(entries, 5, &matches), 1);
    EXPECT_EQ(matches, 1);

    // Two CPS readers: the counter says 2 and the index is 0.
    entries[4].cardType = 2;
    matches = 0;
    EXPECT_EQ(Cps(entries, 5, &matches), 0);
    EXPECT_EQ(matches, 2);

    // The counter is the caller's: it is not reset.
    matches = 1;
    EXPECT_EQ(Orvane(entries, 5, &matches), 0);
    EXPECT_EQ(matches, 2);

    // No entry of the kind.
    matches = 0;
    EXPECT_EQ(Orvane(entries, 1, &matches), 0);
    EXPECT_EQ(matches, 0);
    EXPECT_EQ(Cps(entries, 0, &matches), 0);
    EXPECT_EQ(matches, 0);
}

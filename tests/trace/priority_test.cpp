#include <gtest/gtest.h>

#include "trace/hash_table.h"
#include "trace/internal.h"

using trace_internal::PriorityFromName;
using trace_internal::PriorityName;

// A configured priority name is recognised by a case-insensitive prefix, first table name winning.
TEST(Priority, NameToNumberFollowsThePrefixRule)
{
    const struct {
        const char* name;
        int expected;
    } cases[] = {
        {"FATAL", 0},  {"alert", 100}, {"Crit", 200},   {"ERROR", 300},   {"warn", 400},        {"NOTICE", 500},
        {"info", 600}, {"debug", 700}, {"DEBUG2", 700}, {"TRACE", 800},   {"NOTSET", 900},      {"UNKNOWN", 1000},
        {"DEB", 1100}, {"", 1100},     {"DEBGU", 1100}, {" DEBUG", 1100}, {"INFORMATION", 600}, {nullptr, 1100},
    };
    for (const auto& c : cases) EXPECT_EQ(PriorityFromName(c.name), c.expected) << (c.name ? c.name : "(null)");
}

// A number prints as the name of its hundred, truncated toward zero.
TEST(Priority, NumberToNameTruncatesTowardZero)
{
    const struct {
        int number;
        const char* expected;
    } cases[] = {
        {0, "FATAL"},   {-50, "FATAL"},    {-100, "UNKNOWN"}, {350, "ERROR"},    {399, "ERROR"},
        {700, "DEBUG"}, {1000, "UNKNOWN"}, {1050, "UNKNOWN"}, {1100, "UNKNOWN"}, {900, "NOTSET"},
    };
    for (const auto& c : cases) EXPECT_STREQ(PriorityName(c.number), c.expected) << c.number;
}

// Keys hash as h = h * 31 + signed byte with 32-bit wrap-around.
TEST(StringHashTable, HashesBytesAsSignedValues)
{
    using trace_internal::StringHashTable;
    EXPECT_EQ(StringHashTable::Hash(""), 0u);
    EXPECT_EQ(StringHashTable::Hash("ab"), 97u * 31u + 98u);
    EXPECT_EQ(StringHashTable::Hash("\xE9"), 0xFFFFFFE9u);
}

// The table grows fourfold once it holds more than twice its buckets, keeping every entry.
TEST(StringHashTable, GrowsAndKeepsEntries)
{
    trace_internal::StringHashTable table(20);
    std::vector<std::string> keys;
    for (int i = 0; i < 42; ++i) keys.push_back("category." + std::to_string(i));
    for (int i = 0; i < 41; ++i) table.Set(keys[i].c_str(), &keys[i]);
    EXPECT_EQ(table.capacity(), 20u);
    table.Set(keys[41].c_str(), &keys[41]);
    EXPECT_EQ(table.capacity(), 80u);
    EXPECT_EQ(table.size(), 42u);
    for (auto& key : keys) EXPECT_EQ(table.Lookup(key.c_str()), &key);
    EXPECT_EQ(table.Lookup("category.42"), nullptr);
    EXPECT_EQ(trace_internal::StringHashTable(0).capacity(), 10u);
}

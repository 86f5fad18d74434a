// Query keys, the Etat and VERSIONLIB rules, escaping and the accepted return addresses.
#include <climits>

#include <gtest/gtest.h>

#include "service/http/query_keys.h"
#include "service/http/text_escape.h"

using namespace zelmor;

// A key yields a value only when present, non-empty and within its buffer; names match in any case.
TEST(QueryKeys, KeyYieldsOnlyAFittingNonEmptyValue)
{
    const struct {
        const char* query;
        std::size_t size;
        std::optional<std::string> value;
    } cases[] = {
        {"CPS=1", 10, "1"},
        {"cps=0&x=1", 10, "0"},
        {"x=1", 10, std::nullopt},
        {"CPS=", 10, std::nullopt},
        {"CPS=123456789", 10, "123456789"},
        {"CPS=1234567890", 10, std::nullopt},
        {"CPS=%41+b", 10, "A b"},
        {"XCPS=1", 10, std::nullopt},
        {"a=1&Cps=2&CPS=3", 10, "2"},
    };
    for (const auto& c : cases) EXPECT_EQ(LireCle(c.query, "CPS", c.size), c.value) << c.query;
    EXPECT_EQ(LireCle(nullptr, "CPS", 10), std::nullopt);
}

// Etat is "0" only when something other than white space does not begin with an integer.
TEST(QueryKeys, EtatOfTheIndex)
{
    const struct {
        const char* index;
        const char* etat;
    } cases[] = {{"12", "1"},  {"  -3x", "1"}, {"+7", "1"},  {" ", "1"},   {"\t\n", "1"},
                 {"abc", "0"}, {"-", "0"},     {"+ 1", "0"}, {" x1", "0"}, {"99999999999", "1"}};
    for (const auto& c : cases) EXPECT_STREQ(EtatIndex(c.index), c.etat) << c.index;
}

// VERSIONLIB: the integer at the start, clamped, 0 when nothing converts.
TEST(QueryKeys, IntegerAtTheStartIsClamped)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {{"1", 1},
                 {" 42abc", 42},
                 {"abc", 0},
                 {"-5", -5},
                 {"", 0},
                 {"99999999999999999999", INT_MAX},
                 {"-99999999999999999999", INT_MIN}};
    for (const auto& c : cases) EXPECT_EQ(EntierAuDebut(c.text), c.value) << c.text;
}

// Only absolute http(s) addresses with a host are sent to the browser.
TEST(TextEscape, OnlyHttpAddressesAreAccepted)
{
    const struct {
        const char* url;
        bool accepted;
    } cases[] = {{"http://a", true},
                 {"https://app.example/x?y=1", true},
                 {"HtTpS://APP.example", true},
                 {"HTTP://h:8080/", true},
                 {"javascript:alert(1)", false},
                 {"JAVASCRIPT:alert(1)", false},
                 {"data:text/html,x", false},
                 {"//evil.example", false},
                 {"/local", false},
                 {"http://", false},
                 {"https:///path", false},
                 {"http:/x", false},
                 {" http://a", false},
                 {"", false}};
    for (const auto& c : cases) EXPECT_EQ(EstUrlHttp(c.url), c.accepted) << c.url;
}

TEST(TextEscape, HtmlEscapesTheFiveCharacters)
{
    EXPECT_EQ(EchapperHtml("a\"b<c'd&e>f%g"), "a&quot;b&lt;c&#39;d&amp;e&gt;f%g");
    EXPECT_EQ(EchapperHtml("\xE9t\xE9"), "\xE9t\xE9");
}

// JSON strings: quote, backslash and control characters escaped; Latin-1 bytes as their code points.
TEST(TextEscape, JsonEscapesStrings)
{
    EXPECT_EQ(EchapperJson("a\"b\\c\n\x01"), "a\\\"b\\\\c\\u000A\\u0001");
    EXPECT_EQ(EchapperJson("Lecteur \xE9"), "Lecteur \\u00E9");
    EXPECT_EQ(EchapperJson("<'&>"), "<'&>");
}

// A text that is valid UTF-8 as a whole (a reader named by pcsc-lite) is escaped by its
// characters; any other text byte by byte as Latin-1.
TEST(TextEscape, JsonReadsValidUtf8AsUtf8AndOtherBytesAsLatin1)
{
    const struct {
        const char* name;
        std::string text, json;
    } cases[] = {
        {"Utf8Letter", "Abc Orvane \xC3\xA9", "Abc Orvane \\u00E9"},
        {"Utf8ThreeBytes", "\xE2\x82\xAC 5", "\\u20AC 5"},
        {"Utf8BeyondTheFirstPlane", "\xF0\x9F\x92\xB3", "\\uD83D\\uDCB3"},
        {"Latin1Letter", "Lecteur \xE9", "Lecteur \\u00E9"},
        {"Utf8AndLatin1Mixed", "\xC3\xA9 \xE9", "\\u00C3\\u00A9 \\u00E9"},
        {"OverlongForm", "\xC0\xAF", "\\u00C0\\u00AF"},
        {"Surrogate", "\xED\xA0\x80", "\\u00ED\\u00A0\\u0080"},
        {"BeyondUnicode", "\xF4\x90\x80\x80", "\\u00F4\\u0090\\u0080\\u0080"},
        {"CutSequence", "ab\xC3", "ab\\u00C3"},
        {"Delete", "\x7F", "\\u007F"},
    };
    for (const auto& c : cases) EXPECT_EQ(EchapperJson(c.text), c.json) << c.name;
}

TEST(TextEscape, ScriptStringsEscapeQuotesAndMarkup)
{
    EXPECT_EQ(EchapperScript("5.1'\"\\</script>&\n"), "5.1\\x27\\x22\\x5C\\x3C/script\\x3E\\x26\\x0A");
    EXPECT_EQ(EchapperScript("5.09.03"), "5.09.03");
}

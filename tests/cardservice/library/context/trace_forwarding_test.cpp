// The library's trace forwarding: every line goes to the client's call-back with the
// source "LIBKARVO", and nothing happens without a context or a call-back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cardservice/library/context/libkarvo_context.h"

namespace {

// One call-back invocation as captured, with source and text copied into strings so they outlive
// the library's buffers.
struct Line {
    int priority;
    std::string source;
    std::string text;
};
// Shared by every test in the file; Context clears it, and the second test clears it itself before
// the calls made without a context.
std::vector<Line> lines;

// Matches the trace call-back signature; the returned 1 is not examined by these tests.
int Record(int priority, const char* source, const char* text)
{
    lines.push_back({priority, source, text});
    return 1;
}

// Clears the captured lines after setting the call-back, so each test starts from an empty record.
std::unique_ptr<LibKarvoContext> Context(LibKarvoTraceCallback callback)
{
    auto context = std::make_unique<LibKarvoContext>();
    context->relaisTrace = callback;
    lines.clear();
    return context;
}

TEST(TraceForwarding, LinesGoToTheCallBackWithTheLibrarySourceName)
{
    const auto context = Context(Record);
    TracerLigne(context.get(), 300, "Fonctions callbacks non valides");
    // %04X pads 0x109 to "0109", giving the expected "<== LIBKARVO_Jeton (0109)".
    TracerFormat(context.get(), 700, "%s%s%s%04X%s", "<== ", "LIBKARVO_Jeton", " (", 0x109u, ")");
    // The exit trace prints the code 2 as "(0002)" and arrives at priority 700.
    TracerSortie(context.get(), "CompresserJeton", 2);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].priority, 300);
    EXPECT_EQ(lines[0].source, "LIBKARVO");
    EXPECT_EQ(lines[0].text, "Fonctions callbacks non valides");
    EXPECT_EQ(lines[1].text, "<== LIBKARVO_Jeton (0109)");
    EXPECT_EQ(lines[2].priority, 700);
    EXPECT_EQ(lines[2].text, "<== CompresserJeton (0002)");
}

TEST(TraceForwarding, NothingWithoutAContextOrACallBack)
{
    lines.clear();
    // With a null context, both calls must return without reaching any call-back.
    TracerLigne(nullptr, 700, "x");
    TracerFormat(nullptr, 700, "%d", 1);
    // A context whose call-back is null must also produce nothing.
    const auto context = Context(nullptr);
    TracerLigne(context.get(), 700, "x");
    TracerFormat(context.get(), 700, "%d", 1);
    EXPECT_TRUE(lines.empty());
}

TEST(TraceForwarding, AFormattedLineIsCutAt7999Characters)
{
    const auto context = Context(Record);
    const std::string longText(9000, 'x');
    // 9000 characters is longer than the cut, so only the first 7999 reach the call-back.
    TracerFormat(context.get(), 800, "%s", longText.c_str());
    TracerFormat(context.get(), 800, "%s", "short"); // the shared buffer holds nothing of the previous line
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, std::string(7999, 'x'));
    EXPECT_EQ(lines[1].text, "short");
}

} // namespace

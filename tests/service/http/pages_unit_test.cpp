// The page builders: exact bytes, the traced text equal to the bytes sent, and every
// outside value escaped where it is inserted.
#include "service/http/response_pages.h"

#include <gtest/gtest.h>

#include "tests/service/support/karvo_stand_in.h"
#include "tests/service/support/page_head.h"

namespace {

using testsupport::kPageHead;
using zelmor::ResponseContext;

// A context whose pieces are collected one by one, as they would be written.
struct Sink {
    ResponseContext context;
    std::vector<std::string> pieces;
    Sink()
    {
        context.sink = [this](std::string_view piece) { pieces.emplace_back(piece); };
    }
    std::string Sent() const
    {
        std::string all;
        for (const auto& piece : pieces) all += piece;
        return all;
    }
};

const zelmor::KarvoApi& Karvo()
{
    return testsupport::KarvoStandIn::Instance().Api();
}

} // namespace

// The message page is 13 pieces, the message (unchanged, "%" and markup included) in the tenth.
TEST(ResponsePages, MessagePageIsThirteenPiecesWithTheMessageTenth)
{
    Sink sink;
    zelmor::envoyerPageMessage(sink.context, "100% <br/>fait");
    ASSERT_EQ(sink.pieces.size(), 13u);
    EXPECT_EQ(sink.pieces[9], "100% <br/>fait\r\n");
    EXPECT_EQ(sink.Sent(), kPageHead + "<BODY>\r\n<H2>\r\n100% <br/>fait\r\n</H2>\r\n</BODY>\r\n</HTML>\r\n");
    EXPECT_EQ(sink.context.text, sink.Sent());
}

// The error redirect: the refresh between the head and the body, the code in upper-case hexadecimal.
TEST(ResponsePages, ErrorPageRefreshesToTheUrlWithTheOnlineCode)
{
    Sink sink;
    zelmor::envoyerPageErreur(sink.context, Karvo(), "https://app.example/retour", 257);
    EXPECT_EQ(sink.Sent(),
              kPageHead +
                  "<META http-equiv=refresh content=\"0; url=https://app.example/retour?ErreurOrvane=F001\">\r\n"
                  "<BODY>\r\n</BODY>\r\n</HTML>\r\n");
    EXPECT_EQ(sink.context.text, sink.Sent());
}

// The library code reaches the page as the online service's code, written in hexadecimal.
TEST(ResponsePages, ErrorPageRendersTheOnlineCode)
{
    const struct {
        int code;
        const char* shown;
    } cases[] = {{0, "0"}, {257, "F001"}, {258, "F011"}, {262, "2"}, {999, "1"}, {264, "F026"}};
    for (const auto& c : cases) {
        Sink sink;
        zelmor::envoyerPageErreur(sink.context, Karvo(), "http://h/", c.code);
        EXPECT_NE(sink.Sent().find(std::string("?ErreurOrvane=") + c.shown + "\">\r\n"), std::string::npos) << c.code;
    }
}

// Hexadecimal of a signed 32-bit value: no prefix, no leading zeros, two's complement when negative.
TEST(ResponsePages, OnlineCodeHexadecimal)
{
    EXPECT_EQ(zelmor::CodeEnLigneHex(0), "0");
    EXPECT_EQ(zelmor::CodeEnLigneHex(0xF001), "F001");
    EXPECT_EQ(zelmor::CodeEnLigneHex(10), "A");
    EXPECT_EQ(zelmor::CodeEnLigneHex(-1), "FFFFFFFF");
    EXPECT_EQ(zelmor::CodeEnLigneHex(-2), "FFFFFFFE");
}

// The form posts its fields in order; the action and the fields are escaped.
TEST(ResponsePages, FormPageEscapesActionNamesAndValues)
{
    Sink sink;
    zelmor::envoyerPageFormulaire(sink.context, "https://a.example/p?x=1&y=\"<'>",
                                  {{"Orvane", "AB+/="}, {"Index", "a\"<'&b"}});
    EXPECT_EQ(sink.Sent(), kPageHead +
                               "<BODY onLoad=\"document.forms[0].submit()\">\r\n"
                               "<FORM ACTION=\"https://a.example/p?x=1&amp;y=&quot;&lt;&#39;&gt;\" METHOD=\"POST\">\r\n"
                               "<input type=\"hidden\" name=\"Orvane\" value=\"AB+/=\">\r\n"
                               "<input type=\"hidden\" name=\"Index\" value=\"a&quot;&lt;&#39;&amp;b\">\r\n"
                               "</FORM>\r\n</BODY>\r\n</HTML>\r\n");
    EXPECT_EQ(sink.context.text, sink.Sent());
}

// An empty field list still opens and closes the form.
TEST(ResponsePages, EmptyFormStillHasItsFormPieces)
{
    Sink sink;
    zelmor::envoyerPageFormulaire(sink.context, "", {});
    EXPECT_EQ(sink.Sent(), kPageHead + "<BODY onLoad=\"document.forms[0].submit()\">\r\n"
                                       "<FORM ACTION=\"\" METHOD=\"POST\">\r\n</FORM>\r\n</BODY>\r\n</HTML>\r\n");
}

// The error URL is escaped inside the refresh, so a quote cannot end the attribute.
TEST(ResponsePages, ErrorPageEscapesTheUrl)
{
    Sink sink;
    zelmor::envoyerPageErreur(sink.context, Karvo(), "http://h/\"><script>'&", 0);
    EXPECT_NE(sink.Sent().find("url=http://h/&quot;&gt;&lt;script&gt;&#39;&amp;?ErreurOrvane=0\">"), std::string::npos)
        << sink.Sent();
}

TEST(ResponsePages, MalformedRequestPage)
{
    Sink sink;
    zelmor::envoyerPageRequeteMalFormatee(sink.context);
    EXPECT_EQ(sink.Sent(), kPageHead + "<BODY>\r\n<H2>Requete mal formatee</H2>\r\n</BODY>\r\n</HTML>\r\n");
    EXPECT_EQ(sink.context.text, sink.Sent());
}

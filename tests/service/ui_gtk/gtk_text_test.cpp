// Latin-1 texts as GTK takes them.
#include "service/ui_gtk/gtk_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct TextCase {
    std::string latin1, utf8;
};

TEST(GtkText, Utf8FromLatin1)
{
    for (const TextCase& c :
         {TextCase{"", ""}, TextCase{"Zelmor", "Zelmor"}, TextCase{"d\xE9marr\xE9", "d\xC3\xA9marr\xC3\xA9"},
          TextCase{"Arr\xEAter", "Arr\xC3\xAAter"}, TextCase{"\xFF\x80", "\xC3\xBF\xC2\x80"},
          TextCase{std::string("a\0b", 3), std::string("a\0b", 3)}})
        EXPECT_EQ(ui::Utf8FromLatin1(c.latin1), c.utf8);
}

// A reader-choice line is shown as it is when it is valid UTF-8 (a reader named by
// pcsc-lite), else read byte by byte as Latin-1 (a holder's name from the card).
TEST(GtkText, Utf8FromLibraryText)
{
    for (const TextCase& c :
         {TextCase{"NIR : 1 ressource Abc Orvane \xC3\xA9 00 00", "NIR : 1 ressource Abc Orvane \xC3\xA9 00 00"},
          TextCase{"Lecteur TL: NIR : M\xC9"
                   "DECIN ANNE",
                   "Lecteur TL: NIR : M\xC3\x89"
                   "DECIN ANNE"},
          TextCase{"\xC3\xA9 \xE9", "\xC3\x83\xC2\xA9 \xC3\xA9"}, TextCase{"\xC0\xAF", "\xC3\x80\xC2\xAF"},
          TextCase{"", ""}})
        EXPECT_EQ(ui::Utf8FromLibraryText(c.latin1), c.utf8) << c.latin1;
}

TEST(GtkText, MnemonicFromLatin1)
{
    for (const TextCase& c : {TextCase{"&Version", "_Version"}, TextCase{"&Mode Avanc\xE9", "_Mode Avanc\xC3\xA9"},
                              TextCase{"Arr\xEAter", "Arr\xC3\xAAter"}, TextCase{"a_b", "a__b"},
                              TextCase{"R&&D", "R&D"}, TextCase{"fin&", "fin&"}})
        EXPECT_EQ(ui::MnemonicFromLatin1(c.latin1), c.utf8);
}

} // namespace

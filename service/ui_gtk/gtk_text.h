// Texts cross into GTK here: the service's texts are Latin-1 bytes, GTK takes UTF-8.
#pragma once

#include <string>

namespace ui {

// Every byte read as the Latin-1 character of the same code.
std::string Utf8FromLatin1(const std::string& latin1);

// A text that holds the card service library's texts (a reader-choice line: reader names,
// which pcsc-lite gives in UTF-8, and card fields): unchanged when it is valid UTF-8 as a
// whole, else every byte as Latin-1.
std::string Utf8FromLibraryText(const std::string& text);

// A menu label with its "&" access key ("&Version", "&&" for a plain "&") as a GTK
// mnemonic label in UTF-8 ("_Version", "__" for a plain "_").
std::string MnemonicFromLatin1(const std::string& latin1);

} // namespace ui

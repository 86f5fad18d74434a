// Texts cross into GTK here: the service's texts are Latin-1 bytes, GTK takes UTF-8.
#pragma once

#include <string>

namespace ui {

// Every byte read as the Latin-1 character of the same code.
std::string Utf8FromLatin1(const std::string& latin1);

// A menu label with its "&" access key ("&Version", "&&" for a plain "&") as a GTK
// mnemonic label in UTF-8 ("_Version", "__" for a plain "_").
std::string MnemonicFromLatin1(const std::string& latin1);

} // namespace ui

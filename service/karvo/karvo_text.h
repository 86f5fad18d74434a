// The texts that come from the card service library: reader resource names, card fields.
#pragma once

#include <string>
#include <string_view>

namespace zelmor {

// The characters of such a text. pcsc-lite names its readers in UTF-8, the rest of the
// system writes Latin-1: a text that is valid UTF-8 as a whole is read as UTF-8, any
// other text byte by byte as Latin-1 (an ASCII text reads the same either way).
std::u32string CaracteresTexte(std::string_view texte);

// Such a text put into one of the system's own Latin-1 texts (a message box): its
// characters as Latin-1 bytes, "?" for a character beyond Latin-1.
std::string Latin1DepuisTexte(std::string_view texte);

} // namespace zelmor

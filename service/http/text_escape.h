// Outside values (query strings, library and card texts) made safe for the place in an
// answer where they are inserted.
#pragma once

#include <string>
#include <string_view>

namespace zelmor {

// For HTML text and attribute values: & < > " ' become entities.
std::string EchapperHtml(std::string_view texte);

// For the inside of a JSON string: " \ and control characters escaped; the characters
// from U+007F become \uXXXX (a surrogate pair beyond U+FFFF). The text is read as UTF-8
// when it is valid UTF-8 (a reader's name from pcsc-lite), else as Latin-1.
std::string EchapperJson(std::string_view texte);

// For the inside of a single-quoted script string: ' " \ < > & and control characters
// become \xXX.
std::string EchapperScript(std::string_view texte);

// For a trace line: control characters and backslashes become \xXX, and the text is cut
// after `longueurMax` bytes of the outside value, marked "...".
std::string EchapperTrace(std::string_view texte, std::size_t longueurMax);

// True for an absolute http:// or https:// address (scheme in any case) with a host part:
// the only addresses the service sends the browser to or posts forms to.
bool EstUrlHttp(std::string_view url);

} // namespace zelmor

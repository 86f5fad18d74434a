// Outside values (query strings, library and card texts) made safe for the place in an
// answer where they are inserted.
#pragma once

#include <string>
#include <string_view>

namespace zelmor {

// For HTML text and attribute values: & < > " ' become entities.
std::string EchapperHtml(std::string_view texte);

// For the inside of a JSON string: " \ and control characters escaped; bytes from 0x80
// (Latin-1) become \u00XX, their code point.
std::string EchapperJson(std::string_view texte);

// For the inside of a single-quoted script string: ' " \ < > & and control characters
// become \xXX.
std::string EchapperScript(std::string_view texte);

// True for an absolute http:// or https:// address (scheme in any case) with a host part:
// the only addresses the service sends the browser to or posts forms to.
bool EstUrlHttp(std::string_view url);

} // namespace zelmor

// Fuzz entry for the token routes' failure road: the error address chosen from a
// browser's query (ERREUR, else SERVEUR, http(s) addresses only) and the error redirect
// built to it with any library code, and the version page over a fuzzed version text.
// The first four bytes are the library code, the rest the query string. It aborts when
// the page's headers or markup change with the input, when the refresh does not lead to
// the chosen address with the code's online value, or when the traced text differs from
// the bytes sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "service/http/query_keys.h"
#include "service/http/response_pages.h"
#include "service/http/text_escape.h"
#include "service/karvo/karvo_api.h"

namespace service_fuzz {
namespace {

void Require(bool condition)
{
    if (!condition) std::abort();
}

// The online code of a library code: any mapping will do, as long as it is known here.
int EnLigne(int code) noexcept
{
    return code ^ 0x5A5A;
}

const zelmor::KarvoApi& Karvo()
{
    static const zelmor::KarvoApi api = [] {
        zelmor::KarvoApi table{};
        table.ConvertLibkarvoErrorToVeltriError = &EnLigne;
        return table;
    }();
    return api;
}

std::string Markup(const std::string& page)
{
    std::string kept;
    for (const char c : page)
        if (c == '<' || c == '>' || c == '"' || c == '\'') kept += c;
    return kept;
}

std::string Headers(const std::string& page)
{
    return page.substr(0, page.find("\r\n\r\n"));
}

std::string Unescape(const std::string& html)
{
    static const struct {
        const char* entity;
        char c;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < html.size();) {
        bool replaced = false;
        for (const auto& e : kEntities) {
            const std::size_t n = std::strlen(e.entity);
            if (html.compare(i, n, e.entity) == 0) {
                out += e.c;
                i += n;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += html[i++];
    }
    return out;
}

struct Built {
    std::string page;
    std::string sent;
};

template <typename Builder>
Built Build(Builder builder)
{
    Built built;
    zelmor::ResponseContext context;
    context.sink = [&built](std::string_view piece) { built.sent.append(piece); };
    builder(context);
    built.page = context.text;
    return built;
}

// The address a failed token request is sent back to, as the routes choose it; nullopt
// when the request is refused as malformed.
std::optional<std::string> ErrorAddress(const char* query)
{
    const auto serveur = zelmor::LireCle(query, "SERVEUR", zelmor::kTailleUrl);
    const auto erreur = zelmor::LireCle(query, "ERREUR", zelmor::kTailleUrl);
    if (!serveur || !zelmor::EstUrlHttp(*serveur)) return std::nullopt;
    if (erreur && !zelmor::EstUrlHttp(*erreur)) return std::nullopt;
    return erreur.value_or(*serveur);
}

} // namespace

int FuzzRedirect(const uint8_t* input, size_t size)
{
    if (size < 4) return 0;
    int32_t code = 0;
    std::memcpy(&code, input, sizeof code);
    const std::string query(reinterpret_cast<const char*>(input + 4), size - 4);

    static const Built kEmpty = Build([](zelmor::ResponseContext& c) { zelmor::envoyerPageErreur(c, Karvo(), "", 0); });
    if (const auto address = ErrorAddress(query.c_str())) {
        const Built built =
            Build([&](zelmor::ResponseContext& c) { zelmor::envoyerPageErreur(c, Karvo(), *address, code); });
        Require(built.page == built.sent);
        Require(Headers(built.page) == Headers(kEmpty.page));
        Require(Markup(built.page) == Markup(kEmpty.page));
        const std::string opening = "<META http-equiv=refresh content=\"0; url=";
        const std::size_t from = built.page.find(opening);
        Require(from != std::string::npos);
        const std::size_t start = from + opening.size();
        const std::size_t end = built.page.find('"', start);
        Require(end != std::string::npos);
        const std::string target = Unescape(built.page.substr(start, end - start));
        Require(target == *address + "?ErreurOrvane=" + zelmor::CodeEnLigneHex(EnLigne(code)));
        Require(zelmor::EstUrlHttp(target));
    }

    // Whatever the version texts hold, the version page keeps its own markup.
    static const Built kVersion =
        Build([](zelmor::ResponseContext& c) { zelmor::envoyerPageMessage(c, "zelmor  <br/>libKarvo "); });
    const Built version = Build([&](zelmor::ResponseContext& c) {
        zelmor::envoyerPageMessage(c, "zelmor " + zelmor::EchapperHtml(query) + " <br/>libKarvo " +
                                          zelmor::EchapperHtml(query));
    });
    Require(version.page == version.sent);
    Require(Headers(version.page) == Headers(kVersion.page));
    Require(Markup(version.page) == Markup(kVersion.page));
    return 0;
}

} // namespace service_fuzz

#ifdef ZELMOR_LIBFUZZER_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    return service_fuzz::FuzzRedirect(input, size);
}
#endif

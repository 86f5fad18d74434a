// Fuzz entry for what the routes do with a browser's query string: every key read with
// its buffer size, the Etat and VERSIONLIB rules, the address check, the escapes, and
// the form and message pages built from the values. It aborts when a value breaks out
// of its place in a page (the page gains markup or quotes), when the traced text differs
// from the bytes sent, or on a value longer than its buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "service/http/query_keys.h"
#include "service/http/response_pages.h"
#include "service/http/text_escape.h"

namespace {

void Require(bool condition)
{
    if (!condition) std::abort();
}

struct Key {
    const char* name;
    std::size_t size;
};
const Key kKeys[] = {{"SERVEUR", zelmor::kTailleUrl},   {"ALEA", zelmor::kTailleAlea}, {"ERREUR", zelmor::kTailleUrl},
                     {"INDEX", zelmor::kTailleCourte},  {"AUTH", zelmor::kTailleUrl},  {"CPS", zelmor::kTailleCourte},
                     {"VERSIONLIB", zelmor::kTailleUrl}};

std::size_t Count(const std::string& text, char c)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

// The page's markup: what the builder itself wrote, whatever the values.
std::string Markup(const std::string& page)
{
    std::string kept;
    for (const char c : page)
        if (c == '<' || c == '>' || c == '"' || c == '\'') kept += c;
    return kept;
}

std::string FormPage(const std::string& action, const std::string& value, std::string* sent)
{
    zelmor::ResponseContext context;
    std::string bytes;
    context.sink = [&bytes](std::string_view piece) { bytes.append(piece); };
    zelmor::envoyerPageFormulaire(context, action, {{"Orvane", value}, {"Index", value}});
    if (sent != nullptr) *sent = bytes;
    return context.text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    const std::string query(reinterpret_cast<const char*>(input), size);
    const std::string emptyForm = Markup(FormPage("", "", nullptr));
    for (const Key& key : kKeys) {
        const auto value = zelmor::LireCle(query.c_str(), key.name, key.size);
        if (!value) continue;
        Require(value->size() < key.size);
        const std::string etat = zelmor::EtatIndex(*value);
        Require(etat == "0" || etat == "1");
        zelmor::EntierAuDebut(*value);

        const std::string html = zelmor::EchapperHtml(*value);
        Require(html.find_first_of("<>\"'") == std::string::npos);
        const std::string script = zelmor::EchapperScript(*value);
        Require(script.find_first_of("<>\"'&\r\n") == std::string::npos);
        const std::string json = zelmor::EchapperJson(*value);
        for (std::size_t i = 0; i < json.size(); ++i) {
            const auto c = static_cast<unsigned char>(json[i]);
            Require(c >= 0x20 && c < 0x7F);
            if (c == '"') Require(i > 0 && json[i - 1] == '\\');
        }
        if (zelmor::EstUrlHttp(*value)) Require(value->find("://") != std::string::npos);

        std::string sent;
        const std::string page = FormPage(*value, *value, &sent);
        Require(page == sent);
        Require(Markup(page) == emptyForm);
        Require(Count(page, '\n') == Count(FormPage("", "", nullptr), '\n') + Count(*value, '\n') * 3);
    }
    return 0;
}

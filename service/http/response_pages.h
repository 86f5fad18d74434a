// The pages of the route handlers, written piece by piece: each piece is appended to the
// request's text (traced once the handler returns) and sent as it is, so the trace holds
// exactly the bytes sent.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct mg_connection;

namespace zelmor {

struct KarvoApi;

struct ResponseContext {
    mg_connection* connection = nullptr;
    std::string text; // every piece written so far
    // Where the pieces go when set (tests); else the connection.
    std::function<void(std::string_view)> sink;
};

using ChampsFormulaire = std::vector<std::pair<std::string, std::string>>;

// One piece: appended to the text, then written unchanged ("%" included).
void envoyer(ResponseContext& context, std::string_view piece);

// The status line, headers and page head.
void envoyerEntete(ResponseContext& context);

// A page showing `message`, inserted as it is: it may hold markup ("<br/>"), so callers
// escape the outside values they put in it.
void envoyerPageMessage(ResponseContext& context, const std::string& message);

// A page sending the browser at once to `url` + "?ErreurOrvane=" + the online service's
// code of the library code `code`, in upper-case hexadecimal.
void envoyerPageErreur(ResponseContext& context, const KarvoApi& karvo, const std::string& url, int code);

// A page whose form, submitted on load, posts `champs` as hidden fields to `action`.
void envoyerPageFormulaire(ResponseContext& context, const std::string& action, const ChampsFormulaire& champs);

// The "Requete mal formatee" page.
void envoyerPageRequeteMalFormatee(ResponseContext& context);

// The online service's code as the error page writes it: upper-case hexadecimal of the
// signed 32-bit value, no prefix, no leading zeros.
std::string CodeEnLigneHex(int code);

} // namespace zelmor

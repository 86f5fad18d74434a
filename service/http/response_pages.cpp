/*
 * Writes the route handlers' HTML pages through envoyer, which records each piece in the context's
 * text and then forwards it to the test sink or to the connection. Every page starts with
 * envoyerEntete's status line and no-cache head. Outside values placed in attributes are escaped
 * with EchapperHtml, while envoyerPageMessage inserts its message as it is.
 */
#include "service/http/response_pages.h"

#include <civetweb.h>

#include <cstdint>
#include <cstdio>

#include "service/http/text_escape.h"
#include "service/karvo/karvo_api.h"

namespace zelmor {

void envoyer(ResponseContext& context, std::string_view piece)
{
    context.text.append(piece);
    // The sink comes before the connection; with neither, the piece is only recorded in text.
    if (context.sink)
        context.sink(piece);
    else if (context.connection != nullptr)
        mg_write(context.connection, piece.data(), piece.size());
}

void envoyerEntete(ResponseContext& context)
{
    envoyer(context, "HTTP/1.1 200 OK\r\nServer: Vendrasil\r\nContent-Type: text/html\r\n\r\n");
    envoyer(context, "<HTML><HEAD>\r\n");
    envoyer(context, "<META CHARSET=\"UTF-8\">");
    envoyer(context, "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"NO-CACHE\">\r\n");
    envoyer(context, "<META HTTP-EQUIV=\"CACHE-CONTROL\" CONTENT=\"NO-CACHE\">\r\n");
    envoyer(context, "<META HTTP-EQUIV=\"expires\" content=\"0\">\r\n");
    envoyer(context, "</HEAD>\r\n");
}

void envoyerPageMessage(ResponseContext& context, const std::string& message)
{
    envoyerEntete(context);
    envoyer(context, "<BODY>\r\n");
    envoyer(context, "<H2>\r\n");
    envoyer(context, message + "\r\n");
    envoyer(context, "</H2>\r\n");
    envoyer(context, "</BODY>\r\n");
    envoyer(context, "</HTML>\r\n");
}

std::string CodeEnLigneHex(int code)
{
    char texte[16];
    // Going through uint32_t prints the two's-complement bits: -2 becomes "FFFFFFFE" and 255
    // becomes "FF".
    std::snprintf(texte, sizeof texte, "%X", static_cast<unsigned>(static_cast<std::uint32_t>(code)));
    return texte;
}

void envoyerPageErreur(ResponseContext& context, const KarvoApi& karvo, const std::string& url, int code)
{
    envoyerEntete(context);
    envoyer(context, "<META http-equiv=refresh content=\"0; url=");
    envoyer(context, EchapperHtml(url));
    envoyer(context, "?ErreurOrvane=");
    envoyer(context, CodeEnLigneHex(karvo.ConvertLibkarvoErrorToVeltriError(code)));
    envoyer(context, "\">\r\n");
    envoyer(context, "<BODY>\r\n");
    envoyer(context, "</BODY>\r\n");
    envoyer(context, "</HTML>\r\n");
}

void envoyerPageFormulaire(ResponseContext& context, const std::string& action, const ChampsFormulaire& champs)
{
    envoyerEntete(context);
    envoyer(context, "<BODY onLoad=\"document.forms[0].submit()\">\r\n");
    envoyer(context, "<FORM ACTION=\"" + EchapperHtml(action) + "\" METHOD=\"POST\">\r\n");
    // Names and values are escaped, so a quote or '<' in a field cannot end its attribute; fields
    // keep the order they were given in.
    for (const auto& [nom, valeur] : champs)
        envoyer(context, "<input type=\"hidden\" name=\"" + EchapperHtml(nom) + "\" value=\"" + EchapperHtml(valeur) +
                             "\">\r\n");
    envoyer(context, "</FORM>\r\n");
    envoyer(context, "</BODY>\r\n");
    envoyer(context, "</HTML>\r\n");
}

void envoyerPageRequeteMalFormatee(ResponseContext& context)
{
    envoyerEntete(context);
    envoyer(context, "<BODY>\r\n");
    envoyer(context, "<H2>Requete mal formatee</H2>\r\n");
    envoyer(context, "</BODY>\r\n");
    envoyer(context, "</HTML>\r\n");
}

} // namespace zelmor

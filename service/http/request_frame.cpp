// What every route runs around its own work, and the catch-all.
#include <exception>
#include <optional>

#include "service/http/query_keys.h"
#include "service/http/route_handlers.h"
#include "service/http/srv_server.h"

namespace zelmor {
namespace {

const std::string kLigneRequete = std::string(33, '-') + "REQUETE" + std::string(33, '-');

const char kReponse405Route[] =
    "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

void EnvoyerMalFormateeBrute(mg_connection* conn)
{
    // Each piece on its own, as the browser has always received this answer.
    const char* const pieces[] = {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n",
                                  "<HTML>\r\n",
                                  "<BODY>\r\n",
                                  "<H2>Requete mal formatee</H2>\r\n",
                                  "</BODY>\r\n",
                                  "</HTML>\r\n"};
    for (const char* piece : pieces) mg_write(conn, piece, std::char_traits<char>::length(piece));
}

void SignalerFin(SRVServer* serveur, int echec) noexcept
{
    try {
        if (serveur->hooks().finTraitement) serveur->hooks().finTraitement(echec);
    } catch (...) {
    }
}

} // namespace

bool SRVBaseHandler::handleGet(CivetServer*, mg_connection* conn)
{
    std::optional<SRVServer::CategorieDuFil> categorieDuFil; // up to the last trace, errors included
    bool debutAppele = false;
    try {
        const mg_request_info* info = mg_get_request_info(conn);
        const int categorie = info->is_ssl ? kCategorieZelmor : kCategorieZelmorNs;
        serveur_->choisirCategorie(categorie);
        // Concurrent requests each keep their own: the shared choice above is only the last one.
        categorieDuFil.emplace(categorie);
        if (serveur_->hooks().debutTraitement) serveur_->hooks().debutTraitement(serveur_);
        debutAppele = true;

        serveur_->tracer(700, kLigneRequete);
        serveur_->tracer(700, std::string("De: ") + (info->remote_addr) + ":" + std::to_string(info->remote_port));
        serveur_->tracer(700, std::string("SSL: ") + (info->is_ssl == 1 ? "Active" : "Desactive"));
        serveur_->tracer(700, std::string("Methode: ") + (info->request_method ? info->request_method : ""));
        serveur_->tracer(700, std::string("Requete: ") + (info->request_uri ? info->request_uri : ""));
        serveur_->tracer(700, "Parametres: " + QueryPourTrace(info->query_string));
        serveur_->tracer(700, std::string(73, '-'));

        ResponseContext context;
        context.connection = conn;
        const bool reussi = processRequest(context);
        serveur_->tracer(700, context.text);
        SignalerFin(serveur_, reussi ? 0 : 1);
    } catch (const std::exception& e) {
        // No exception may cross into the embedded server: the request ends as a failure.
        try {
            serveur_->tracer(300, std::string("Erreur interne du traitement de la requete : ") + e.what());
        } catch (...) {
        }
        if (debutAppele) SignalerFin(serveur_, 1);
    } catch (...) {
        if (debutAppele) SignalerFin(serveur_, 1);
    }
    return true;
}

bool SRVBaseHandler::handlePost(CivetServer*, mg_connection* conn)
{
    // The routes answer GET only; nothing else may reach the document root.
    mg_write(conn, kReponse405Route, sizeof kReponse405Route - 1);
    return true;
}

bool OtherRequestsHandler::handleGet(CivetServer*, mg_connection* conn)
{
    EnvoyerMalFormateeBrute(conn);
    return true;
}

bool OtherRequestsHandler::handlePost(CivetServer*, mg_connection* conn)
{
    EnvoyerMalFormateeBrute(conn);
    return true;
}

} // namespace zelmor

// The eight routes' own work.
#include "service/http/route_handlers.h"

#include "service/http/query_keys.h"
#include "service/http/srv_server.h"
#include "service/http/text_escape.h"

namespace zelmor {
namespace {

const char* Requete(const ResponseContext& context)
{
    const mg_request_info* info = context.connection != nullptr ? mg_get_request_info(context.connection) : nullptr;
    return info != nullptr ? info->query_string : nullptr;
}

// A return address from the query is used only when it is an http(s) address: anything
// else (a "javascript:" address above all) would run on the service's own origin.
bool UrlAcceptee(const std::optional<std::string>& url)
{
    return !url || EstUrlHttp(*url);
}

// The form of a token route, or its error redirect. True when the form was sent.
bool RepondreJeton(SRVServer& serveur, ResponseContext& context, int code, const std::string& jeton,
                   const std::string& serveurUrl, const std::optional<std::string>& erreurUrl,
                   const std::optional<std::string>& index)
{
    if (code != 0) {
        envoyerPageErreur(context, serveur.karvo(), erreurUrl.value_or(serveurUrl), code);
        return false;
    }
    envoyerPageFormulaire(
        context, serveurUrl,
        {{"Orvane", jeton}, {"Etat", index ? EtatIndex(*index) : "1"}, {"Index", index.value_or("")}});
    return true;
}

// "/debug" and "/nodebug".
bool ChangerModeTrace(SRVServer& serveur, ResponseContext& context, bool debug)
{
    serveur.tracer(600, debug ? "Reception commande DEBUG" : "Reception commande NODEBUG");
    const bool reussi = serveur.passerModeDebug(debug);
    const std::string resultat =
        std::string(debug ? "Passage mode DEBUG " : "Passage mode NORMAL ") + (reussi ? "OK" : "en erreur");
    const char* query = Requete(context);
    if (query != nullptr) {
        const auto serveurUrl = LireCle(query, "SERVEUR", kTailleUrl);
        if (!UrlAcceptee(serveurUrl)) {
            envoyerPageRequeteMalFormatee(context);
            return false;
        }
        envoyerPageFormulaire(context, serveurUrl.value_or(""), {{"Debug", resultat}});
    } else {
        envoyerEntete(context);
        envoyer(context, "<BODY>\r\n");
        envoyer(context, "<H2>" + resultat + "</H2>\r\n");
        envoyer(context, "</BODY>\r\n");
        envoyer(context, "</HTML>\r\n");
    }
    return reussi;
}

} // namespace

bool OrvaneHandler::processRequest(ResponseContext& context)
{
    serveur_->tracer(600, "Reception commande ORVANE");
    const char* query = Requete(context);
    if (query == nullptr) {
        envoyerPageRequeteMalFormatee(context);
        return false;
    }
    const auto serveurUrl = LireCle(query, "SERVEUR", kTailleUrl);
    const auto alea = LireCle(query, "ALEA", kTailleAlea);
    const auto erreurUrl = LireCle(query, "ERREUR", kTailleUrl);
    const auto index = LireCle(query, "INDEX", kTailleCourte);
    LireCle(query, "AUTH", kTailleUrl); // read, without effect
    const auto cps = LireCle(query, "CPS", kTailleCourte);
    const bool cpsVoulue = !cps || *cps == "1";
    if (!serveurUrl || !alea || !UrlAcceptee(serveurUrl) || !UrlAcceptee(erreurUrl)) {
        envoyerPageRequeteMalFormatee(context);
        return false;
    }
    std::string jeton;
    const int code = serveur_->genererJeton(*alea, cpsVoulue, jeton);
    return RepondreJeton(*serveur_, context, code, jeton, *serveurUrl, erreurUrl, index);
}

bool EtatOrvaneHandler::processRequest(ResponseContext& context)
{
    serveur_->tracer(600, "Reception commande ETATORVANE");
    const char* query = Requete(context);
    if (query == nullptr) {
        envoyerPageRequeteMalFormatee(context);
        return false;
    }
    const auto serveurUrl = LireCle(query, "SERVEUR", kTailleUrl);
    const auto erreurUrl = LireCle(query, "ERREUR", kTailleUrl);
    const auto index = LireCle(query, "INDEX", kTailleCourte);
    LireCle(query, "AUTH", kTailleUrl);
    if (!serveurUrl || !UrlAcceptee(serveurUrl) || !UrlAcceptee(erreurUrl)) {
        envoyerPageRequeteMalFormatee(context);
        return false;
    }
    std::string jeton;
    const int code = serveur_->genererJetonReduit(jeton);
    return RepondreJeton(*serveur_, context, code, jeton, *serveurUrl, erreurUrl, index);
}

bool VersionHandler::processRequest(ResponseContext& context)
{
    serveur_->tracer(600, "Reception commande VERSION");
    const char* query = Requete(context);
    std::optional<std::string> serveurUrl;
    int versionLib = 0;
    if (query != nullptr) {
        serveurUrl = LireCle(query, "SERVEUR", kTailleUrl);
        if (const auto valeur = LireCle(query, "VERSIONLIB", kTailleUrl)) versionLib = EntierAuDebut(*valeur);
    }
    if (!UrlAcceptee(serveurUrl)) {
        envoyerPageRequeteMalFormatee(context);
        return false;
    }
    const char* texte = nullptr;
    const int code = serveur_->karvo().GetLibkarvoVersion(serveur_->handle(), &texte);
    const std::string versionBibliotheque = code == 0 && texte != nullptr ? texte : "";

    if (!serveurUrl) {
        std::string message = "zelmor " + EchapperHtml(serveur_->version());
        if (versionLib > 0) message += " <br/>libKarvo " + EchapperHtml(versionBibliotheque);
        envoyerPageMessage(context, message);
    } else {
        ChampsFormulaire champs{{"Version", serveur_->version()}};
        if (versionLib > 0) champs.emplace_back("libKarvo", versionBibliotheque);
        envoyerPageFormulaire(context, *serveurUrl, champs);
    }
    return true;
}

bool TestCompHandler::processRequest(ResponseContext& context)
{
    envoyer(context, "HTTP/1.1 200 OK\r\nServer: Vendrasil\r\n");
    envoyer(context, "Content-type: application/x-javascript\r\n\r\n");
    envoyer(context, "etatComposant='" + EchapperScript(serveur_->version()) + "'\r\n");
    const char* texte = nullptr;
    const int code = serveur_->karvo().GetPkcs11Version(serveur_->handle(), &texte);
    if (code == 0 && texte != nullptr)
        envoyer(context, "vsPkcs11='" + EchapperScript(texte) + "'\r\n");
    else
        envoyer(context, "vsPkcs11='undefined'\r\n");
    return true;
}

bool DebugHandler::processRequest(ResponseContext& context)
{
    return ChangerModeTrace(*serveur_, context, true);
}

bool NoDebugHandler::processRequest(ResponseContext& context)
{
    return ChangerModeTrace(*serveur_, context, false);
}

bool StatusHandler::processRequest(ResponseContext& context)
{
    serveur_->tracer(600, "Reception commande STATUS");
    const int selection = serveur_->selectionnerCartes();
    const char* mode = serveur_->trace().isDebug() ? "mode DEBUG" : "mode NORMAL";
    std::string ressource;
    const int code = serveur_->lireRessourceOrvane(ressource);
    envoyerPageMessage(context, std::string(mode) + "<br/>" + "Orvane : ressource = " + EchapperHtml(ressource) +
                                    "<br/>" + "statut = " + EchapperHtml(TexteErreur(serveur_->karvo(), code)));
    return selection == 0;
}

bool StatusHandlerJSON::processRequest(ResponseContext& context)
{
    serveur_->tracer(600, "Reception commande STATUSJSON");
    const int selection = serveur_->selectionnerCartes();
    std::string ressource;
    serveur_->lireRessourceOrvane(ressource);
    envoyer(context, "HTTP/1.1 200 OK\r\nServer: Vendrasil\r\nContent-Type: application/json\r\n\r\n");
    envoyer(context, "{");
    envoyer(context, "\"status\":" + std::to_string(selection));
    envoyer(context, ",");
    envoyer(context, "\"orvane\":\"" + EchapperJson(ressource));
    envoyer(context, "\"");
    envoyer(context, "}");
    return selection == 0;
}

} // namespace zelmor

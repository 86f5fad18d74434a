// The eight routes' own work.
#include "service/http/route_handlers.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "service/config/web_origin.h"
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

constexpr int kPrioriteAvertissement = 400;
constexpr std::size_t kAdresseMontreeMax = 96;

// Empty when `url` is an address of one of the allowed web applications; else why not,
// for the trace.
std::string RefusOrigine(const std::vector<WebOrigin>& autorises, std::string_view url)
{
    const auto origine = ParseUrlOrigin(url);
    if (origine && std::find(autorises.begin(), autorises.end(), *origine) != autorises.end()) return "";
    return origine ? "origine " + OriginText(*origine) + " non autorisee"
                   : "adresse \"" + EchapperTrace(url, kAdresseMontreeMax) + "\" invalide";
}

// A return address from the query (`cle`, "SERVEUR" or "ERREUR") is used only when it is
// an address of an allowed web application, or of any http(s) site when none is set:
// anything else (a "javascript:" address above all) would run on the service's own
// origin, and a foreign site would get the token. An absent key is no address. A refusal
// is traced at WARN.
bool AdresseAcceptee(SRVServer& serveur, const char* cle, const std::optional<std::string>& url)
{
    if (!url) return true;
    std::string refus;
    if (const auto& autorises = serveur.serveursAutorises()) {
        refus = RefusOrigine(*autorises, *url);
        if (refus.empty()) return true;
    } else {
        if (EstUrlHttp(*url)) return true;
        refus = "adresse \"" + EchapperTrace(*url, kAdresseMontreeMax) + "\" non http(s)";
    }
    serveur.tracer(kPrioriteAvertissement, std::string(cle) + " refuse : " + refus);
    return false;
}

// True when the browser says no other site made the request (one a person typed or
// opened from a bookmark, or a page of the service itself); a client that is no browser
// sends no Sec-Fetch-Site.
bool DemandeSansAutreSite(const char* site)
{
    return site == nullptr || std::strcmp(site, "none") == 0 || std::strcmp(site, "same-origin") == 0;
}

// The trace level is kept across restarts, and DEBUG writes patients' data: a switch that
// another site asked for is made only for a page of an allowed web application, which the
// browser names in Origin or, without it (a link followed), in Referer; any page could
// otherwise switch it with an image whose address carries the application's SERVEUR.
// Without allowed web applications an accepted SERVEUR is enough, and without SERVEUR no
// other site may switch. Empty when the switch is made, else why not, for the trace.
std::string RefusChangement(const SRVServer& serveur, mg_connection* conn, bool avecServeur)
{
    const char* site = mg_get_header(conn, "Sec-Fetch-Site");
    if (DemandeSansAutreSite(site)) return "";
    std::string refus = "demandee par un autre site (Sec-Fetch-Site: " + EchapperTrace(site, kAdresseMontreeMax);
    if (const auto& autorises = serveur.serveursAutorises()) {
        const char* entete = "Origin";
        const char* page = mg_get_header(conn, entete);
        if (page == nullptr) page = mg_get_header(conn, entete = "Referer");
        if (page == nullptr) return refus + ", ni Origin ni Referer)";
        const std::string refusPage = RefusOrigine(*autorises, page);
        if (refusPage.empty()) return "";
        return refus + ", " + entete + " : " + refusPage + ")";
    }
    if (avecServeur) return "";
    return refus + ")";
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

// "/debug" and "/nodebug". Every check comes before the switch: a refused request changes
// nothing.
bool ChangerModeTrace(SRVServer& serveur, ResponseContext& context, bool debug)
{
    serveur.tracer(600, debug ? "Reception commande DEBUG" : "Reception commande NODEBUG");
    const char* query = Requete(context);
    const auto serveurUrl = query != nullptr ? LireCle(query, "SERVEUR", kTailleUrl) : std::nullopt;
    if (!AdresseAcceptee(serveur, "SERVEUR", serveurUrl)) {
        envoyerPageRequeteMalFormatee(context);
        return false;
    }
    bool reussi = true;
    if (const std::string refus = RefusChangement(serveur, context.connection, serveurUrl.has_value()); refus.empty())
        reussi = serveur.passerModeDebug(debug);
    else
        serveur.tracer(kPrioriteAvertissement,
                       std::string(debug ? "Commande DEBUG" : "Commande NODEBUG") + " sans changement : " + refus);
    const std::string resultat =
        std::string(debug ? "Passage mode DEBUG " : "Passage mode NORMAL ") + (reussi ? "OK" : "en erreur");
    if (query != nullptr) {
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
    if (!serveurUrl || !alea || !AdresseAcceptee(*serveur_, "SERVEUR", serveurUrl) ||
        !AdresseAcceptee(*serveur_, "ERREUR", erreurUrl)) {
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
    if (!serveurUrl || !AdresseAcceptee(*serveur_, "SERVEUR", serveurUrl) ||
        !AdresseAcceptee(*serveur_, "ERREUR", erreurUrl)) {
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
    if (!AdresseAcceptee(*serveur_, "SERVEUR", serveurUrl)) {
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

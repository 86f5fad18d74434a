// The operations that the routes share: tokens, the new reader choice, the trace mode.
#include "service/http/srv_server.h"

namespace zelmor {
namespace {

// The mask bit that genererJeton clears when the CPS is wanted and sets otherwise, so every token
// request fixes the mask afresh.
constexpr int kMasqueSansCps = MASK_SANS_CPS;

// Codes after which a token request that wanted the CPS warns the user about the card.
bool EstErreurCps(int code)
{
    // Any other nonzero code is only traced, with no pop-up.
    return code == 257 || code == 259 || code == 261 || code == 512 || code == 513;
}

} // namespace

int SRVServer::genererJeton(const std::string& alea, bool cpsVoulue, std::string& jeton)
{
    int code = 0;
    {
        // The mask change and the Jeton call sit under one lock, so another token or reader
        // selection cannot change the mask in between; the lock is released before tracing and
        // before the warning box, which blocks until the user closes it.
        std::lock_guard<std::mutex> verrou(masqueMutex_);
        if (cpsVoulue)
            karvo_.UnsetMaskProperty(handle_, kMasqueSansCps);
        else
            karvo_.SetMaskProperty(handle_, kMasqueSansCps);
        const char* texte = nullptr;
        code = karvo_.Jeton(handle_, alea.c_str(), &texte);
        // Copied while still locked; a failure or a null text leaves the token empty.
        jeton = code == 0 && texte != nullptr ? texte : "";
    }
    if (code != 0) {
        tracer(600, std::string("Erreur lors de la generation du jeton -> ") + TexteErreur(karvo_, code));
        if (cpsVoulue && EstErreurCps(code)) {
            tracer(600, "Affichage message d'erreur en pop-up");
            // The hook may be empty; when set it runs on the request's worker thread.
            if (hooks_.avertir) hooks_.avertir("Probleme d'acces a la CPS", "Zelmor");
        }
    }
    // The token is traced at 700 even when it is empty after a failure.
    tracer(700, "----------------JETON COMPRESSE-----------------");
    tracer(700, jeton);
    tracer(700, std::string(48, '-'));
    return code;
}

int SRVServer::genererJetonReduit(std::string& jeton)
{
    int code = 0;
    {
        // The reader choice behind it follows the mask: not in the middle of another's token.
        std::lock_guard<std::mutex> verrou(masqueMutex_);
        const char* texte = nullptr;
        code = karvo_.JetonReduit(handle_, &texte);
        jeton = code == 0 && texte != nullptr ? texte : "";
    }
    if (code != 0)
        tracer(600, std::string("Erreur lors de la generation du jeton reduit -> ") + TexteErreur(karvo_, code));
    tracer(700, "----------------JETON COMPRESSE-----------------");
    tracer(700, jeton);
    tracer(700, std::string(48, '-'));
    return code;
}

int SRVServer::selectionnerCartes()
{
    int code = 0;
    {
        std::lock_guard<std::mutex> verrou(masqueMutex_);
        // Taken on its own: lireRessourceOrvane locks masqueMutex_ itself, and std::mutex is not
        // recursive, so the lock must be released first.
        code = karvo_.SelectCpsEtOrvane(handle_);
    }
    tracer(600, "Nouvelle selection de la Orvane:");
    std::string ressource;
    lireRessourceOrvane(ressource);
    if (code != 0)
        tracer(600, std::string("Orvane: ") + TexteErreur(karvo_, code));
    else
        tracer(600, "Orvane selectionnee : ressource = " + ressource);
    return code;
}

int SRVServer::lireRessourceOrvane(std::string& ressource)
{
    std::lock_guard<std::mutex> verrou(masqueMutex_);
    const char* texte = nullptr;
    const int code = karvo_.GetSelectedOrvaneRessource(handle_, &texte);
    ressource = texte != nullptr ? texte : ""; // copied at once: the text lives in the library's context
    return code;
}

bool SRVServer::passerModeDebug(bool debug)
{
    tracerCategorie(kCategorieMain, 600,
                    debug ? "Passage des traces en mode avance" : "Passage des traces en mode normal");
    // With no trace object the levels count as failed, but the library is still reinitialised,
    // with an empty directory.
    const bool niveaux = trace_ != nullptr && trace_->setNiveau(debug);
    const std::string repertoire = trace_ != nullptr ? trace_->repertoire() : std::string();
    const int reinit = karvo_.Reinit_LOG4C(handle_, repertoire.c_str());
    // Both steps must succeed: if the levels were set and Reinit_LOG4C answers 3, the line ends
    // with " (libKarvo 3)".
    const bool reussi = niveaux && reinit == 0;
    if (!reussi)
        tracerCategorie(kCategorieMain, 300,
                        std::string(debug ? "Echec du passage des traces en mode avance"
                                          : "Echec du passage des traces en mode normal") +
                            (niveaux ? "" : " (categories)") +
                            (reinit == 0 ? "" : " (libKarvo " + std::to_string(reinit) + ")"));
    return reussi;
}

} // namespace zelmor

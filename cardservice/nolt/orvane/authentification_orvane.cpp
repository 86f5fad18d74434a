/*
 * Off-line authentication of an Orvane card through a per-reader cache. AuthenOffLineNolt finds
 * and opens the reader and checks the card's state and type. For a generation-2 card it either
 * authenticates again or asks usControleCacheAuthen whether the kept result still stands. The
 * cache lives in the reader record returned by NoltLecteurNumero: usAuthenEtSauvegardeCacheAuthen
 * writes it and usControleCacheAuthen reads it.
 */
#include "cardservice/nolt/orvane/authentification_orvane.h"

#include <cstring>

#include "cardaccess/api/cartes.h"
#include "cardaccess/api/cartes_orvane.h"
#include "cardaccess/api/lecteurs.h"
#include "cardservice/nolt/base/nolt_conversion.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_lecteurs.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/orvane_data/acces_carte.h"
#include "cardservice/nolt/orvane_data/appels_carte.h"

namespace {

constexpr CodeRetourBrimsel kCertificatRefuse = 134;
constexpr unsigned kTailleNumSerieLogique = 8;
constexpr std::uint8_t kLectureNumSerieLogique[5] = {0x00, 0xCA, 0x02, 0x5A, 0x08};

NOLT_ERROR Arrachee()
{
    NoltErreur("Carte orvane arrach\xE9"
               "e");
    return NOLT_ERR_ORV_ARRACHEE;
}

} // namespace

CodeRetourBrimsel usAuthenEtSauvegardeCacheAuthen(std::uint16_t num_lect, const std::uint8_t* defi,
                                                  const std::uint8_t* second)
{
    NoltEntree("[usAuthenEtSauvegardeCacheAuthen]");
    CodeRetourBrimsel resultat =
        AppelCarte("V2_AuthentificationOffline", [&] { return V2_AuthentificationOffline(num_lect, defi, second); });
    // Folding 134 into 133 leaves the cache a single not-authentic result, which a later cache hit
    // returns as it stands.
    if (resultat == kCertificatRefuse) {
        NoltErreur("Carte non authentique");
        resultat = kCarteNonAuthentique;
    }
    // Only a finished authentication is recorded. Any other code leaves the earlier record
    // untouched, and that record still counts only when serial and counter match.
    if (resultat == 0 || resultat == kCarteNonAuthentique) {
        std::uint8_t serie[kTailleNumSerieLogique] = {};
        std::uint8_t etat = 0;
        std::uint16_t compteur = 0;
        CodeRetourBrimsel code =
            AppelCarte("CV2_NumSerieLogique", [&] { return CV2_NumSerieLogique(num_lect, serie); });
        // If the serial read or the counter read fails, the cache stays as it was, but the
        // authentication's own result is still returned.
        if (code == 0) code = AppelCarte("L_CompteurEtat", [&] { return L_CompteurEtat(num_lect, &etat, &compteur); });
        NoltLecteur* lecteur = NoltLecteurNumero(num_lect);
        if (code == 0 && lecteur != nullptr) {
            std::memcpy(lecteur->numSerieLogique, serie, sizeof serie);
            lecteur->compteur = compteur;
            lecteur->resultatAuthentification = resultat;
            lecteur->authentificationEnCache = true;
        }
    }
    NoltSortie("[usAuthenEtSauvegardeCacheAuthen code retour: 0x%hx]", resultat);
    return resultat;
}

// Sets *valide to 0 before any card call, so every failing path answers 0. The code returned is
// that of the last call made: the serial read, or the counter read.
CodeRetourBrimsel usControleCacheAuthen(std::uint16_t num_lect, std::uint8_t* valide)
{
    NoltEntree("[usControleCacheAuthen]");
    *valide = 0;
    std::uint8_t reponse[kTailleNumSerieLogique + 2] = {};
    // In: the room of reponse (8 serial bytes and the 2 status bytes). Out: the number of bytes
    // the card returned, checked below.
    std::uint16_t longueur = sizeof reponse;
    CodeRetourBrimsel code =
        AppelCarte("L_Sortant", [&] { return L_Sortant(num_lect, kLectureNumSerieLogique, reponse, &longueur); });
    if (code == 0) {
        std::uint8_t etat = 0;
        std::uint16_t compteur = 0;
        code = AppelCarte("L_CompteurEtat", [&] { return L_CompteurEtat(num_lect, &etat, &compteur); });
        const NoltLecteur* lecteur = NoltLecteurNumero(num_lect);
        // A record never filled holds zeros that a card could match: it never counts.
        const bool serieLue = longueur == sizeof reponse && reponse[kTailleNumSerieLogique] == 0x90 &&
                              reponse[kTailleNumSerieLogique + 1] == 0x00;
        // A hit needs both calls to succeed, a full answer ending 90 00, a filled record, the same
        // 8 serial bytes and an unchanged counter.
        if (code == 0 && serieLue && lecteur != nullptr && lecteur->authentificationEnCache &&
            std::memcmp(reponse, lecteur->numSerieLogique, kTailleNumSerieLogique) == 0 &&
            compteur == lecteur->compteur)
            *valide = 1;
    }
    NoltSortie("[usControleCacheAuthen code retour: 0x%hx]", code);
    return code;
}

NOLT_ERROR AuthenOffLineNolt(const InfosLecteur* infos, std::uint16_t mode, const std::uint8_t* defi,
                             const std::uint8_t* second, std::uint8_t exclusivite)
{
    NoltEntree("[AuthenOffLineNolt ]");
    InfosLecteur lecteur{};
    std::uint16_t num = 0;
    // Each step runs only after the previous one returned 0, so the first failure's code reaches
    // the conversion at the end.
    NOLT_ERROR code = rechercheRessource(infos->nom, kTypeOrvane, &lecteur);
    if (code == 0) code = initLecteurNolt(lecteur.mode_acces, kTypeOrvane, lecteur.nom, &num);
    if (code == 0) code = ouvrirSessionExclu(num, exclusivite);
    if (code == 0) {
        code = AppelCarte("M_Mst", [&] { return M_Mst(num, nullptr); });
        if (NoltSucces(code) && AvertissementsRejet(code)) {
            NoltErreur("Carte orvane invalide");
            code = NOLT_ERR_ORV_INVALIDE;
        }
    }
    if (NoltSucces(code) && !NoltEstCodeNolt(code)) {
        std::uint16_t type = 0;
        code = AppelCarte("M_TypeCarte", [&] { return M_TypeCarte(num, &type); });
        if (NoltErreurCarte(code, BRIM_ERR_CARTE_ABSENTE)) {
            code = Arrachee();
        } else if (NoltSucces(code) && type == kTypeOrvane2) {
            NoltDebug("Type de carte Orvane 2");
            if (mode == kAuthenToujours) {
                code = usAuthenEtSauvegardeCacheAuthen(num, defi, second);
            } else {
                std::uint8_t valide = 0;
                code = usControleCacheAuthen(num, &valide);
                const NoltLecteur* cache = NoltLecteurNumero(num);
                // A cache hit gives the kept result, 0 or 133. An invalid cache authenticates
                // again, and a failed check keeps its own code.
                if (code == 0 && valide == 1 && cache != nullptr)
                    code = cache->resultatAuthentification;
                else if (code == 0)
                    code = usAuthenEtSauvegardeCacheAuthen(num, defi, second);
            }
            if (NoltErreurCarte(code, BRIM_ERR_CARTE_ABSENTE)) code = Arrachee();
        } else if (NoltSucces(code)) {
            NoltDebug("Type de carte Orvane 1 ou CPS");
            code = 0;
        }
    }
    if (code != 0 && !NoltEstCodeNolt(code)) code = usConvCRBRM_CRNOLT(code, num, kConvCarteOrvane, 0);
    // Exclusivity is released only when this call took it and a reader number was obtained.
    if (exclusivite == 1 && num != 0) NoltFinExclu(num);
    NoltSortie("[AuthenOffLineNolt]");
    return code;
}

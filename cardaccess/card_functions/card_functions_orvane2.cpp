// The generation-2 functions: the Orvane-2 gate (reader number, then the card start),
// the clear of the reader's last error, then the card type gate (the Orvane
// application, type 7) unless said.
#include <cstring>

#include "cardaccess/api/cartes_orvane.h"
#include "cardaccess/card_functions/card_frame.h"
#include "cardaccess/cards/families.h"
#include "cardaccess/core/c_boundary.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/orvane2/ef_infotech.h"
#include "cardaccess/orvane2/ias_commands.h"
#include "cardaccess/orvane2/orvane2_operations.h"
#include "cardaccess/orvane2/orvane2_values.h"
#include "cardaccess/reader_functions/reader_modules.h"
#include "trace/category.h"

namespace {

// The card type PorteOrvane2 requires from TypeCarteParAid.
constexpr uint16_t kTypeOrvane2 = 7;
// Inclusive limits for V2_CalculerCryptogramme: key number up to 256, data length 1 to 256.
constexpr uint16_t kNumeroCleMax = 256;
constexpr uint16_t kDonneesMax = 256;
// A key name must hold 1 to kTailleNomEntree characters before its terminator.
constexpr size_t kNomCleMax = kTailleNomEntree;

void Entree(uint16_t num_lect, const char* nom)
{
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = %s", nom);
}

// The start check, then the clear of the error detail only when it passes, so a refused call keeps
// the previous detail.
CodeRetourBrimsel PorteOrvane2SansType(uint16_t num_lect)
{
    const CodeRetourBrimsel resultat = ControleLecteurDebutV2(num_lect);
    if (resultat == BRIM_OK) EffaceDerniereErreur(num_lect);
    return resultat;
}

CodeRetourBrimsel PorteOrvane2(uint16_t num_lect)
{
    const CodeRetourBrimsel resultat = PorteOrvane2SansType(num_lect);
    if (resultat != BRIM_OK) return resultat;
    uint16_t type = 0;
    // The result of TypeCarteParAid is not used; type starts at 0, so a card whose type is not
    // written is refused.
    TypeCarteParAid(num_lect, &type);
    // Any other card type answers BRIM_ERR_NON_INITIALISE, not 35.
    return type == kTypeOrvane2 ? BRIM_OK : BRIM_ERR_NON_INITIALISE;
}

ControlesCarte Controles(bool argumentsPresents, bool avecType = true)
{
    ControlesCarte controles;
    controles.argumentsPresents = argumentsPresents;
    // Passing false for avecType, as CV2_NumSerieLogique does, drops only the type test and keeps
    // the start check and the clear.
    controles.gate = avecType ? PorteOrvane2 : PorteOrvane2SansType;
    // As with the V1_ checks, effaceErreur false means CadreCarte does not turn a failure with a
    // pulled card into 66 here.
    controles.effaceErreur = false; // done inside the gate, before the type test
    return controles;
}

bool NomCleValide(const char* nom)
{
    // strnlen reads at most kNomCleMax + 1 characters, so an overlong or unterminated name is read
    // no further and refused; a name of exactly kNomCleMax characters passes, an empty one fails.
    const size_t longueur = strnlen(nom, kNomCleMax + 1);
    return longueur > 0 && longueur <= kNomCleMax;
}

} // namespace

extern "C" CodeRetourBrimsel CV2_NumSerieLogique(uint16_t num_lect, uint8_t* num_serie) noexcept
try {
    Entree(num_lect, "CV2_NumSerieLogique");
    return CadreCarte(num_lect, "CV2_NumSerieLogique", Controles(num_serie != nullptr, false),
                      [&] { return NumSerieLogiqueV2(num_lect, num_serie); });
} catch (...) {
    return ReponseExceptionC("CV2_NumSerieLogique");
}

extern "C" CodeRetourBrimsel V2_AuthentificationOffline(uint16_t num_lect, const uint8_t* defi1,
                                                        const uint8_t* defi2) noexcept
try {
    Entree(num_lect, "V2_AuthentificationOffline");
    return CadreCarte(num_lect, "V2_AuthentificationOffline", Controles(defi1 != nullptr && defi2 != nullptr),
                      [&] { return AuthentificationOfflineV2(num_lect, defi1, defi2); });
} catch (...) {
    return ReponseExceptionC("V2_AuthentificationOffline");
}

extern "C" CodeRetourBrimsel V2_CalculerCryptogramme(uint16_t num_lect, uint16_t num_cle, const char* nom_cle,
                                                     const uint8_t* donnees, uint16_t lg_donnees, uint8_t* cryptogramme,
                                                     uint16_t* lg_cryptogramme) noexcept
try {
    Entree(num_lect, "V2_CalculerCryptogramme");
    // Cleared before the argument checks, so a 101 also leaves a cleared detail; the gate clears
    // it again when the arguments pass.
    EffaceDerniereErreur(num_lect);
    const bool presents = nom_cle && donnees && cryptogramme && lg_cryptogramme;
    // NomCleValide runs last, reached only once nom_cle is known to be non-null.
    const bool valides =
        presents && num_cle <= kNumeroCleMax && lg_donnees > 0 && lg_donnees <= kDonneesMax && NomCleValide(nom_cle);
    return CadreCarte(num_lect, "V2_CalculerCryptogramme", Controles(valides), [&] {
        char nom[kTailleNomEntree + 1];
        // The command gets the name through CompletionNomCle into a local buffer of
        // kTailleNomEntree + 1 bytes, never the caller's string directly.
        CompletionNomCle(nom_cle, nom);
        uint8_t reponse[kTailleReponseIas] = {};
        uint16_t longueur = 0;
        const CodeRetourBrimsel resultat =
            CalculerCryptogrammeV2(num_lect, num_cle, nom, donnees, lg_donnees, reponse, &longueur);
        // The outputs are written only on success; a failure leaves the caller's buffer and length
        // untouched.
        if (resultat == BRIM_OK) {
            // The length is capped at the local response size before copying, so the caller's
            // buffer must hold up to kTailleReponseIas bytes.
            if (longueur > sizeof reponse) longueur = sizeof reponse;
            std::memcpy(cryptogramme, reponse, longueur);
            *lg_cryptogramme = longueur;
        }
        return resultat;
    });
} catch (...) {
    return ReponseExceptionC("V2_CalculerCryptogramme");
}

extern "C" CodeRetourBrimsel V2_ControleCacheEFOrvane1(uint16_t num_lect, uint16_t* etat_cache) noexcept
try {
    Entree(num_lect, "V2_ControleCacheEFOrvane1");
    // The checks run without CadreCarte so that the exit line can show etat_cache; a null
    // etat_cache is shown as 0.
    CodeRetourBrimsel resultat = ControlesAvantTravail(num_lect, Controles(etat_cache != nullptr));
    if (resultat == BRIM_OK) resultat = ControleCacheEFOrvane1V2(num_lect, etat_cache);
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "usRet V2_ControleCacheEFOrvane1 etat_cache=0x%04hx",
                       static_cast<uint16_t>(etat_cache ? *etat_cache : 0));
    return resultat;
} catch (...) {
    return ReponseExceptionC("V2_ControleCacheEFOrvane1");
}

extern "C" CodeRetourBrimsel V2_LectureCleMere(uint16_t num_lect, const char* nom_cle, uint8_t* cle,
                                               uint16_t* lg_cle) noexcept
try {
    Entree(num_lect, "V2_LectureCleMere");
    // Cleared before the argument checks, so a refused call also leaves a cleared detail.
    EffaceDerniereErreur(num_lect);
    const bool valides = cle && lg_cle && nom_cle && NomCleValide(nom_cle);
    return CadreCarte(num_lect, "V2_LectureCleMere", Controles(valides), [&] {
        char nom[kTailleNomEntree + 1];
        CompletionNomCle(nom_cle, nom);
        uint8_t reponse[kTailleReponseIas] = {};
        uint16_t longueur = 0;
        const CodeRetourBrimsel resultat = LectureCleMereV2(num_lect, nom, reponse, &longueur);
        // Copied out only on success, with the length capped at the local response size, so the
        // caller's key buffer must hold up to kTailleReponseIas bytes.
        if (resultat == BRIM_OK) {
            if (longueur > sizeof reponse) longueur = sizeof reponse;
            std::memcpy(cle, reponse, longueur);
            *lg_cle = longueur;
        }
        return resultat;
    });
} catch (...) {
    return ReponseExceptionC("V2_LectureCleMere");
}

extern "C" CodeRetourBrimsel V2_MemFichierEFOrvane1(uint16_t num_lect) noexcept
try {
    Entree(num_lect, "V2_MemFichierEFOrvane1");
    // No argument to check, so only the gate and its type test can refuse the call.
    return CadreCarte(num_lect, "V2_MemFichierEFOrvane1", Controles(true),
                      [&] { return MemFichierEFOrvane1V2(num_lect); });
} catch (...) {
    return ReponseExceptionC("V2_MemFichierEFOrvane1");
}

extern "C" CodeRetourBrimsel V2_NumAppliEFOrvane1(uint16_t num_lect, uint32_t* num_appli) noexcept
try {
    Entree(num_lect, "V2_NumAppliEFOrvane1");
    // A null num_appli is answered 101 before the gate runs.
    return CadreCarte(num_lect, "V2_NumAppliEFOrvane1", Controles(num_appli != nullptr),
                      [&] { return NumAppliV2(num_lect, num_appli); });
} catch (...) {
    return ReponseExceptionC("V2_NumAppliEFOrvane1");
}

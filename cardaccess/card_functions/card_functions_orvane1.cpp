// The generation-1 functions: SCOT_ behind the Orvane-1 gate (reader number, then the
// card start), and the V1_ zone functions, which serve a generation-1 card and the
// generation-1 file of a generation-2 card of type 7 behind their session gates.
#include "cardaccess/api/cartes_orvane.h"
#include "cardaccess/card_functions/card_frame.h"
#include "cardaccess/cards/families.h"
#include "cardaccess/core/c_boundary.h"
#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/orvane/session_start.h"
#include "cardaccess/orvane1/memory_access.h"
#include "cardaccess/orvane1/orvane1_session.h"
#include "cardaccess/orvane1/orvane1_values.h"
#include "cardaccess/orvane1/signature.h"
#include "cardaccess/orvane1/zone_access.h"
#include "cardaccess/orvane2/orvane2_session.h"
#include "cardaccess/reader_functions/reader_modules.h"
#include "trace/category.h"

namespace {

// The only two cache types SCOT_Cache accepts; any other type is refused as a bad argument (101)
// before the gate.
constexpr uint16_t kCacheUnePartie = 1;
constexpr uint16_t kCacheComplet = 2;
// Inclusive bounds on the byte count V1_Signature accepts: 9 to 64 pass, 8 or 65 give 101.
constexpr uint8_t kSignatureMin = 9;
constexpr uint8_t kSignatureMax = 64;

void Entree(uint16_t num_lect, const char* nom)
{
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = %s", nom);
}

// SCOT_ functions keep the default clear after ControleLecteurDebutV1, so CadreCarte also maps a
// failure with a pulled card to 66.
ControlesCarte ControlesScot(bool argumentsPresents)
{
    ControlesCarte controles;
    controles.argumentsPresents = argumentsPresents;
    controles.gate = ControleLecteurDebutV1;
    return controles;
}

// The session gate of the card's generation: generation 1, or a generation-2 card of
// the Orvane application (its family test requires type 7); 35 for any other card.
CodeRetourBrimsel PorteSessionV1(uint16_t num_lect)
{
    // The gate checks the reader number itself, since it replaces usVerifNumLecteur.
    const CodeRetourBrimsel verification = usVerifNumLecteur(num_lect);
    if (verification != BRIM_OK) return verification;
    // The clear comes before the family tests, so even a 35 for a card of neither family starts
    // from a cleared error detail.
    EffaceDerniereErreur(num_lect);
    // Generation 1 is tested first; only a card failing that test is tried as generation 2.
    if (EstOrvane1(num_lect)) return ControleSessionV1(num_lect);
    if (EstOrvane2(num_lect)) return ControleSessionV2(num_lect);
    return BRIM_ERR_CARTE_INCONNUE;
}

ControlesCarte ControlesV1(bool argumentsPresents)
{
    ControlesCarte controles;
    controles.argumentsPresents = argumentsPresents;
    controles.gate = PorteSessionV1;
    // With effaceErreur false, CadreCarte does not pass V1_ results through ResultatSelonRetrait,
    // so a pull during a V1_ call is answered as the work returned it.
    controles.effaceErreur = false; // done inside the gate, before the family test
    return controles;
}

} // namespace

extern "C" CodeRetourBrimsel SCOT_Cache(uint16_t num_lect, uint16_t type, uint8_t* etat) noexcept
try {
    Entree(num_lect, "SCOT_Cache");
    // An unknown type is folded into the arguments flag, so type 3 is answered 101 just like a
    // null etat.
    const bool typeConnu = type == kCacheUnePartie || type == kCacheComplet;
    return CadreCarte(num_lect, "SCOT_Cache", ControlesScot(etat != nullptr && typeConnu),
                      [&] { return usSCOT_Cache(num_lect, type, etat); });
} catch (...) {
    return ReponseExceptionC("SCOT_Cache");
}

extern "C" CodeRetourBrimsel SCOT_Certificat(uint16_t num_lect, const uint8_t* donnees, uint16_t parametre) noexcept
try {
    Entree(num_lect, "SCOT_Certificat");
    // Only a null donnees is refused; parametre is passed on unchecked.
    return CadreCarte(num_lect, "SCOT_Certificat", ControlesScot(donnees != nullptr),
                      [&] { return usSCOT_Certificat(num_lect, donnees, parametre); });
} catch (...) {
    return ReponseExceptionC("SCOT_Certificat");
}

extern "C" CodeRetourBrimsel SCOT_ControleCache(uint16_t num_lect, uint8_t* etat) noexcept
try {
    Entree(num_lect, "SCOT_ControleCache");
    return CadreCarte(num_lect, "SCOT_ControleCache", ControlesScot(etat != nullptr),
                      [&] { return usSCOT_ControleCache(num_lect, etat); });
} catch (...) {
    return ReponseExceptionC("SCOT_ControleCache");
}

extern "C" CodeRetourBrimsel SCOT_Lecture(uint16_t num_lect, uint16_t adresse, uint16_t nombre,
                                          uint8_t* donnees) noexcept
try {
    Entree(num_lect, "SCOT_Lecture");
    // Only a null buffer is refused; address and count are passed on unchecked.
    return CadreCarte(num_lect, "SCOT_Lecture", ControlesScot(donnees != nullptr),
                      [&] { return usSCOT_Lecture(num_lect, adresse, nombre, donnees); });
} catch (...) {
    return ReponseExceptionC("SCOT_Lecture");
}

extern "C" CodeRetourBrimsel SCOT_NumAppli(uint16_t num_lect, uint32_t* num_appli, uint8_t* drapeaux) noexcept
try {
    Entree(num_lect, "SCOT_NumAppli");
    // Both outputs are required; either one null gives 101.
    return CadreCarte(num_lect, "SCOT_NumAppli", ControlesScot(num_appli != nullptr && drapeaux != nullptr), [&] {
        // Once the gate has passed, the work answers 0 whatever LectureNumAppliV1 does.
        LectureNumAppliV1(num_lect, num_appli, drapeaux);
        return BRIM_OK;
    });
} catch (...) {
    return ReponseExceptionC("SCOT_NumAppli");
}

extern "C" CodeRetourBrimsel SCOT_Resultat(uint16_t num_lect, uint8_t* resultat) noexcept
try {
    Entree(num_lect, "SCOT_Resultat");
    return CadreCarte(num_lect, "SCOT_Resultat", ControlesScot(resultat != nullptr),
                      [&] { return usSCOT_Resultat(num_lect, resultat); });
} catch (...) {
    return ReponseExceptionC("SCOT_Resultat");
}

extern "C" CodeRetourBrimsel SCOT_VersMasque(uint16_t num_lect, uint16_t* version) noexcept
try {
    Entree(num_lect, "SCOT_VersMasque");
    return CadreCarte(num_lect, "SCOT_VersMasque", ControlesScot(version != nullptr), [&] {
        // Once the gate has passed, the work answers 0 whatever VersionMasqueV1 does.
        VersionMasqueV1(num_lect, version);
        return BRIM_OK;
    });
} catch (...) {
    return ReponseExceptionC("SCOT_VersMasque");
}

extern "C" CodeRetourBrimsel V1_Lecture(uint16_t num_lect, EnregistrementZoneV1* enregistrement) noexcept
try {
    // The detailed entry line reads zone, chainage and rank from the record, so it is written only
    // when the record is present; a null record gets the plain line and then 101.
    if (enregistrement != nullptr) {
        TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                           "API = V1_Lecture (Lecture de la zone %02d chainage %03d de rang %02d )",
                           enregistrement->zone, enregistrement->chainage, enregistrement->rang);
    } else {
        Entree(num_lect, "V1_Lecture");
    }
    return CadreCarte(num_lect, "V1_Lecture", ControlesV1(enregistrement != nullptr),
                      [&] { return usV1_Lecture(num_lect, enregistrement); });
} catch (...) {
    return ReponseExceptionC("V1_Lecture");
}

extern "C" CodeRetourBrimsel V1_Premiere(uint16_t num_lect, uint16_t mode,
                                         EnregistrementZoneV1* enregistrement) noexcept
try {
    Entree(num_lect, "V1_Premiere");
    // A null record is answered 101; mode is passed on unchecked.
    return CadreCarte(num_lect, "V1_Premiere", ControlesV1(enregistrement != nullptr),
                      [&] { return usV1_Premiere(num_lect, mode, enregistrement); });
} catch (...) {
    return ReponseExceptionC("V1_Premiere");
}

extern "C" CodeRetourBrimsel V1_Signature(uint16_t num_lect, const uint8_t* donnees, uint8_t nb_octet,
                                          uint8_t* signature, uint8_t* nombre) noexcept
try {
    Entree(num_lect, "V1_Signature");
    // Every pointer must be present and nb_octet within 9 to 64, or the call is answered 101
    // before the session gate.
    const bool valides = donnees && signature && nombre && nb_octet >= kSignatureMin && nb_octet <= kSignatureMax;
    return CadreCarte(num_lect, "V1_Signature", ControlesV1(valides),
                      [&] { return usV1_Signature(num_lect, donnees, nb_octet, signature, nombre); });
} catch (...) {
    return ReponseExceptionC("V1_Signature");
}

extern "C" CodeRetourBrimsel V1_Suivante(uint16_t num_lect, uint16_t mode,
                                         EnregistrementZoneV1* enregistrement) noexcept
try {
    Entree(num_lect, "V1_Suivante");
    // A null record is answered 101; mode is passed on unchecked.
    return CadreCarte(num_lect, "V1_Suivante", ControlesV1(enregistrement != nullptr),
                      [&] { return usV1_Suivante(num_lect, mode, enregistrement); });
} catch (...) {
    return ReponseExceptionC("V1_Suivante");
}

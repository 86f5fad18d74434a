// SELECT with the per-reader selection cache.
#include <string.h>

#include <string>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/orvane2/bounded_trace.h"
#include "cardaccess/orvane2/ias_commands.h"
#include "cardaccess/orvane2/ias_context.h"
#include "cardaccess/orvane2/orvane2_codes.h"
#include "cardaccess/readers/exchange_message.h"
#include "trace/category.h"
#include "util/bcd_hex.h"

namespace {

// P1 values that decide which cache part a SELECT uses. The MF value resets every part, the EF
// value uses the file part, and the name and path values use the application part. P2 0x04
// requests answer data.
constexpr uint8_t kSelectionMf = 0x00;
constexpr uint8_t kSelectionEf = 0x02;
constexpr uint8_t kSelectionNomDf = 0x04;
constexpr uint8_t kSelectionChemin = 0x09;
constexpr uint8_t kAvecReponse = 0x04;

// The cache part that a SELECT of this kind is compared with and kept in.
struct PartieSelection {
    // These point into the reader's context, so comparing or storing through them reads or updates
    // that reader's cache directly. A length of 0 means nothing is known.
    uint8_t* octets;
    uint16_t* longueur;
    // Each trace format is paired with a shorter text. Both are handed to TraceBrimselBornee
    // together: one pair for a cache hit, one for storing a new target.
    const char* formatDeja;
    const char* debordementDeja;
    const char* formatMemorisation;
    const char* debordementMemorisation;
};

// Name and path selections share the application part, and EF selections use the file part. Any
// other P1, the MF included, returns false and leaves *partie untouched, so the caller bypasses
// the cache.
bool PartiePour(ContexteIasLecteur& contexte, uint8_t p1, PartieSelection* partie)
{
    if (p1 == kSelectionNomDf || p1 == kSelectionChemin) {
        *partie = {contexte.selectionApplication,
                   &contexte.longueurSelectionApplication,
                   "INFO SELECT : Application %s d\xE9j\xE0 s\xE9lectionn\xE9"
                   "e",
                   "INFO SELECT : Application d\xE9j\xE0 s\xE9lectionn\xE9"
                   "e ...(debordement)",
                   "INFO SELECT : M\xE9morisation de l'application %s",
                   "INFO SELECT : M\xE9morisation de l'application ...(d\xE9"
                   "bordement)"};
        return true;
    }
    if (p1 == kSelectionEf) {
        *partie = {contexte.selectionFichier,
                   &contexte.longueurSelectionFichier,
                   "INFO SELECT : Fichier %s d\xE9j\xE0 s\xE9lectionn\xE9"
                   "e",
                   "INFO SELECT : Fichier d\xE9j\xE0 s\xE9lectionn\xE9"
                   "e ...(d\xE9"
                   "bordement)",
                   "INFO SELECT : M\xE9morisation du fichier %s",
                   "INFO SELECT : M\xE9morisation du fichier ...(d\xE9"
                   "bordement)"};
        return true;
    }
    return false;
}

// A hit needs the same bytes and the same length: a shorter name or path that begins
// the kept one designates another object. An unknown part never hits.
bool EstDejaSelectionne(const PartieSelection& partie, uint8_t lc, const uint8_t* donnees)
{
    // Example: with 20 01 kept at length 2, an lc of 2 with bytes 20 01 hits. Since the length
    // must be non-zero and equal to lc, an empty SELECT never hits.
    return *partie.longueur != 0 && *partie.longueur == lc && memcmp(partie.octets, donnees, lc) == 0;
}

void Memorise(const PartieSelection& partie, uint8_t lc, const uint8_t* donnees)
{
    // The whole part is cleared first, so no bytes from a longer earlier target remain after a
    // shorter one.
    memset(partie.octets, 0, kTailleSelectionIas);
    // Longer than the part: kept as unknown rather than cut.
    if (lc > kTailleSelectionIas) {
        *partie.longueur = 0;
        return;
    }
    memcpy(partie.octets, donnees, lc);
    *partie.longueur = lc;
}

void Oublie(uint8_t* octets, uint16_t* longueur)
{
    memset(octets, 0, kTailleSelectionIas);
    *longueur = 0;
}

// The buffer has room for a terminating byte, which resize then drops. The string holds 2·lc
// characters, for example 4 for a 2-byte EF identifier.
std::string EnHex(const uint8_t* donnees, uint8_t lc)
{
    std::string texte(2u * lc + 1, '\0');
    BytesToHex(donnees, texte.data(), lc);
    texte.resize(2u * lc);
    return texte;
}

// A cache hit sends no command, so the reader's state stands in for the card's answer. An absent
// or unpowered card empties every selection and returns its own error. A failure to read the state
// is returned unchanged.
CodeRetourBrimsel ReponseDuCache(uint16_t num_lect)
{
    uint8_t etat = 0;
    const CodeRetourBrimsel resultat = L_Etat(num_lect, &etat);
    if (resultat != BRIM_OK) return resultat;
    if (etat == ETAT_CARTE_ABSENTE || etat == ETAT_CARTE_HORS_TENSION) {
        EffaceSelectionsIas(num_lect);
        return etat == ETAT_CARTE_ABSENTE ? BRIM_ERR_CARTE_ABSENTE : BRIM_ERR_CARTE_NON_ALIMENTEE;
    }
    return BRIM_OK;
}

} // namespace

CodeRetourBrimsel SelectionIas(uint16_t num_lect, uint8_t p1, uint8_t p2, uint8_t lc, const uint8_t* donnees,
                               uint8_t* reponse, uint16_t* longueurReponse)
{
    ContexteIasLecteur* contexte = ContexteIas(num_lect);
    if (!contexte) return BRIM_ERR_NON_INITIALISE;
    // An lc of 0 with null data is accepted and sends a header-only SELECT.
    if (lc && !donnees) return BRIM_ERR_PARAMETRE;
    // Zeroed before any return, so a cache hit or a failure reports no answer data.
    if (longueurReponse) *longueurReponse = 0;

    PartieSelection partie{};
    const bool avecCache = PartiePour(*contexte, p1, &partie);
    if (avecCache && EstDejaSelectionne(partie, lc, donnees)) {
        TraceBrimselBornee(num_lect, LOG4C_PRIORITY_DEBUG, partie.debordementDeja, partie.formatDeja,
                           EnHex(donnees, lc).c_str());
        return ReponseDuCache(num_lect);
    }

    // 5 header bytes plus at most 255 data bytes, since lc is a uint8_t.
    uint8_t commande[5 + 255];
    commande[0] = 0x00;
    commande[1] = 0xA4;
    commande[2] = p1;
    commande[3] = p2;
    commande[4] = lc;
    if (lc) memcpy(commande + 5, donnees, lc);
    // A new application or path makes the current EF unknown. It is forgotten before sending, so
    // even a failed exchange leaves no file entry that could give a false hit.
    if (p1 == kSelectionNomDf || p1 == kSelectionChemin)
        Oublie(contexte->selectionFichier, &contexte->longueurSelectionFichier);

    uint8_t statut[2] = {};
    uint16_t tailleStatut = sizeof(statut);
    CodeRetourBrimsel resultat = L_Entrant(num_lect, commande, static_cast<uint16_t>(5 + lc), statut, &tailleStatut);
    if (resultat != BRIM_OK) return resultat;
    // Fewer than two status bytes cannot be checked and are reported as a module error.
    if (tailleStatut < 2) return BRIM_ERR_MODULE;
    resultat = ControleStatutIas(num_lect, statut[0], statut[1]);
    if (resultat != BRIM_OK) return resultat;

    if (p2 == kAvecReponse) {
        // With P2 04 the card must answer 61 xx, and xx is the byte count that GetResponseIas then
        // fetches. Any other status returns BRIM_ERR_ME1ME2.
        if (statut[0] != 0x61) return BRIM_ERR_ME1ME2;
        uint8_t tampon[kTailleReponseIas];
        uint16_t taille = 0;
        resultat = GetResponseIas(num_lect, statut[1], tampon, &taille);
        if (resultat != BRIM_OK) return resultat;
        if (reponse) memcpy(reponse, tampon, taille);
        if (longueurReponse) *longueurReponse = taille;
    }

    // The cache changes only after full success, so a failure leaves the earlier entry, or the
    // file part already forgotten above.
    if (avecCache) {
        TraceBrimselBornee(num_lect, LOG4C_PRIORITY_DEBUG, partie.debordementMemorisation, partie.formatMemorisation,
                           EnHex(donnees, lc).c_str());
        Memorise(partie, lc, donnees);
    } else if (p1 == kSelectionMf) {
        // After an MF selection, no cached application or file stays valid.
        EffaceSelectionsIas(num_lect);
    }
    return BRIM_OK;
}

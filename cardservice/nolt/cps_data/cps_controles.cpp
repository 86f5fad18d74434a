/*
 * Checks CPS records already in memory: validity dates against today for a real card, and the
 * card-type pair. A scan pairs exercise and invoicing situations by their leading 3-digit number.
 * For each pair, SCPS_calcIdentPS takes the 9-character invoicing identifier from the source named
 * by the invoicing situation's form digit, and TraiterFormeIdentifiant rewrites some prefixes in
 * place. Every field is read as raw characters at a fixed offset through Champ, so the offsets
 * must match the record layouts. SCPS_majCntCP packs the PIN tries left into the CPS state word.
 */
#include "cardservice/nolt/cps_data/cps_controles.h"

#include <cstring>

#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/helpers/date_orvane.h"
#include "cardservice/nolt/helpers/textes_carte.h"

namespace {

// Record offsets (the CPS records' layouts).
constexpr std::size_t kDebutValidite = 135; // InfoCarte: start of validity, 8 digits
constexpr std::size_t kFinValidite = 144;   // InfoCarte: end of validity, 8 digits
constexpr std::size_t kTypeCarteSuite = 3;  // IdentPS: second card-type byte, 2 hex digits
constexpr std::size_t kTypeIdNational = 6;  // IdentPS: type of national identification
constexpr std::size_t kIdNational = 8;      // IdentPS: national identifier
constexpr std::size_t kFormeFact = 4;       // SitFact: source of the invoicing identifier
constexpr std::size_t kNumeroFact = 6;      // SitFact: invoicing number
constexpr std::size_t kModeExe = 4;         // SitExe: 2 digits, 4 = its own invoicing number
constexpr std::size_t kIdentifiantExe = 19; // SitExe: structure identifier
constexpr std::size_t kNumeroExe = 45;      // SitExe: invoicing number of mode 4

// Length of the invoicing identifier; the buffers hold one more byte for the NUL.
constexpr std::size_t kLongueurIdentifiant = 9;

// Offset into a record seen as characters; nothing checks the offset against the record's size.
const char* Champ(const void* enregistrement, std::size_t index)
{
    return static_cast<const char*>(enregistrement) + index;
}

// The first 3 characters of a situation record, kept as a byte.
std::uint8_t NumeroSituation(const void* situation)
{
    // A number of 0 here ends the situation list in the couple scan; e.g. "012" gives 12.
    return static_cast<std::uint8_t>(texteVersNombre(Champ(situation, 0), 3, 10));
}

bool EstHexMajuscule(char c)
{
    return c >= 'A' && c <= 'F';
}

// The rewrites of an invoicing identifier keyed on its first two characters.
void TraiterFormeIdentifiant(char* identifiant)
{
    const char* forme = nullptr;
    // Only the first two characters choose the form: '0' or '9' followed by A-F, or 2A or 2B. Any
    // other identifier is left unchanged and is not logged.
    if (identifiant[0] == '0' && EstHexMajuscule(identifiant[1]))
        forme = "Traitement de numero de facturation PS de la forme 0B pour les cartes de tests";
    else if (identifiant[0] == '2' && identifiant[1] == 'A')
        forme = "Traitement de numero de facturation PS de la forme 2A";
    else if (identifiant[0] == '2' && identifiant[1] == 'B')
        forme = "Traitement de numero de facturation PS de la forme 2B";
    else if (identifiant[0] == '9' && EstHexMajuscule(identifiant[1]))
        forme = "Traitement de numero de facturation PS de la forme 9A , 9B, 9C, 9D, 9E ou 9E";
    if (forme == nullptr) return;

    NoltDebug("%s", forme);
    // The professional's invoicing number is personal data: DEBUG only.
    NoltDebug("numero de facturation PS avant traitement : %s", identifiant);
    // Rewrites in place: 0X becomes 00 and 9X becomes 97, while 2A and 2B replace the first four
    // characters. E.g. 2A1234567 becomes 200134567.
    if (identifiant[0] == '0')
        identifiant[1] = '0';
    else if (identifiant[0] == '9')
        identifiant[1] = '7';
    else
        std::memcpy(identifiant, identifiant[1] == 'A' ? "2001" : "2002", 4);
    NoltDebug("numero de facturation PS apres traitement : %s", identifiant);
}

} // namespace

NOLT_ERROR SCPS_Validite(char nature, const InfoCarte* infoCarte)
{
    NoltEntree("[SCPS_Validite]");
    NOLT_ERROR resultat = NOLT_OK;
    if (nature == 'R') {
        NoltDebug("La Carte CPS est reelle");
        const DateOrvane debut = dateAAAAMMJJ(Champ(infoCarte, kDebutValidite));
        const DateOrvane fin = dateAAAAMMJJ(Champ(infoCarte, kFinValidite));
        const DateOrvane aujourdhui = dateDuJour();
        // Refused when today is not on or after the start, or the end is not on or after today, as
        // dateApres decides each comparison.
        if (!dateApres(aujourdhui, debut) || !dateApres(fin, aujourdhui)) resultat = NOLT_ERR_CPS_INVALIDE;
    }
    NoltSortie("[SCPS_Validite  code retour : 0x%hx]", resultat);
    return resultat;
}

NOLT_ERROR SCPS_ctrlTypeCarte(const InfoGen* infoGen, const IdentPS* identPS)
{
    NoltEntree("[SCPS_ctrlTypeCarte]");
    const std::uint16_t type = infoGen->typeCarte;
    // Two hex characters: e.g. "40" reads as 0x40 and passes the mask, while "41" fails on bit 0.
    const unsigned suite = texteVersNombre(Champ(identPS, kTypeCarteSuite), 2, 16);
    const bool typeConnu = type == 8 || type == 9 || type == 10;
    const NOLT_ERROR resultat = typeConnu && (suite & 0xBF) == 0 ? NOLT_OK : NOLT_ERR_CPS_INVALIDE;
    NoltSortie("[SCPS_ctrlTypeCarte code retour : 0x%hx]", resultat);
    return resultat;
}

NOLT_ERROR SCPS_calcIdentPS(char* identifiant, std::uint16_t indexSitFact, std::uint16_t indexSitExe,
                            const DonneesCPS* donnees)
{
    NoltEntree("[SCPS_calcIdentPS]");
    NOLT_ERROR resultat = NOLT_OK;
    const SitFact& fact = donnees->sitFact[indexSitFact];
    const SitExe& exe = donnees->sitExe[indexSitExe];
    // Every form copies 9 characters; an unknown one leaves the identifier empty.
    std::memset(identifiant, 0, kLongueurIdentifiant + 1);
    bool aTraiter = true;
    // The invoicing situation's form digit picks the source. 2 takes its own number and 1 the
    // exercise situation's structure identifier. 0 takes the exercise situation's number when its
    // mode field reads 4, else the national identifier. Any other digit leaves the identifier
    // empty and unrewritten.
    switch (texteVersNombre(Champ(&fact, kFormeFact), 1, 10)) {
    case 2: copieTexte(identifiant, Champ(&fact, kNumeroFact), kLongueurIdentifiant); break;
    case 1: copieTexte(identifiant, Champ(&exe, kIdentifiantExe), kLongueurIdentifiant); break;
    case 0:
        if (deuxChiffres(Champ(&exe, 0), kModeExe) == 4) {
            copieTexte(identifiant, Champ(&exe, kNumeroExe), kLongueurIdentifiant);
        } else {
            copieTexte(identifiant, Champ(&donnees->identPS, kIdNational), kLongueurIdentifiant);
            const char typeId = *Champ(&donnees->identPS, kTypeIdNational);
            // A national identifier whose type is neither '0' nor unset stays copied in the buffer
            // but is refused and not rewritten.
            if (typeId != '0' && typeId != '\0') {
                resultat = NOLT_ERR_CPS_INVALIDE;
                aTraiter = false;
            }
        }
        break;
    default: aTraiter = false; break;
    }
    if (aTraiter) TraiterFormeIdentifiant(identifiant);
    NoltSortie("[SCPS_calcIdentPS  code retour : 0x%hx]", resultat);
    return resultat;
}

NOLT_ERROR SCPS_calToutCouple(DonneesCPS* donnees)
{
    NoltEntree("[SCPS_calToutCouple]");
    NOLT_ERROR resultat = NOLT_OK;
    std::uint16_t trouves = 0;
    // Without exercise situations, or without couple slots, nothing can be paired; this is refused
    // before any slot is written.
    if (donnees->nbSitExe == 0 || donnees->sitExe == nullptr || donnees->couples == nullptr) {
        resultat = NOLT_ERR_CPS_INVALIDE;
    } else {
        // A null invoicing array counts as none, which switches the scan to couples without an
        // identifier.
        const std::uint16_t nbFact = donnees->sitFact != nullptr ? donnees->nbSitFact : 0;
        // A couple keeps its indexes as bytes.
        for (std::uint16_t iExe = 0; iExe < donnees->nbSitExe && iExe <= 0xFF && resultat == NOLT_OK; ++iExe) {
            const std::uint8_t numero = NumeroSituation(&donnees->sitExe[iExe]);
            // A number of 0 ends the exercise list, and filling nbCouples slots ends the scan; in
            // either case the couples found so far stand.
            if (numero == 0) break;
            if (trouves >= donnees->nbCouples) break;
            CoupleCPS& couple = donnees->couples[trouves];
            // indexSitFact and the identifier are left as they were in the slot.
            if (nbFact == 0) {
                couple.numeroSituation = numero;
                couple.indexSitExe = static_cast<std::uint8_t>(iExe);
                ++trouves;
                continue;
            }
            std::uint16_t iFact = 0;
            bool apparie = false;
            // The first invoicing situation with the same number wins. A number of 0 ends the
            // invoicing list, so an unmatched exercise situation takes no slot.
            for (; iFact < nbFact && iFact <= 0xFF; ++iFact) {
                const std::uint8_t numeroFact = NumeroSituation(&donnees->sitFact[iFact]);
                if (numeroFact == 0) break;
                if (numeroFact == numero) {
                    apparie = true;
                    break;
                }
            }
            if (!apparie) continue;
            couple.numeroSituation = numero;
            couple.indexSitExe = static_cast<std::uint8_t>(iExe);
            couple.indexSitFact = static_cast<std::uint8_t>(iFact);
            char identifiant[kLongueurIdentifiant + 2] = {};
            // A refused identifier still fills and counts this couple, but its code ends the outer
            // loop and is returned.
            resultat = SCPS_calcIdentPS(identifiant, iFact, iExe, donnees);
            // The 10 bytes are the 9 characters and the NUL of the zeroed buffer; byte 10 ends the
            // 11-byte field.
            std::memcpy(couple.identifiantFacturation, identifiant, 10);
            couple.identifiantFacturation[10] = '\0';
            ++trouves;
        }
        // No couple at all, e.g. every exercise situation unmatched, is refused.
        if (trouves == 0) resultat = NOLT_ERR_CPS_INVALIDE;
    }
    NoltSortie("[SCPS_calToutCouple code retour : 0x%hx]", resultat);
    return resultat;
}

// E.g. a state of 0x12F3 with 1 wrong try becomes 0x1203 | 0x20 = 0x1223; with 3 or more wrong
// tries the field stays 0.
void SCPS_majCntCP(std::uint8_t presentationsFausses, std::uint16_t* etatCPS)
{
    NoltEntree("[SCPS_majCntCP]");
    std::uint16_t etat = static_cast<std::uint16_t>(*etatCPS & ~0x00F0u);
    if (presentationsFausses < 3) etat = static_cast<std::uint16_t>(etat | ((3u - presentationsFausses) << 4));
    *etatCPS = etat;
    NoltSortie("[SCPS_majCntCP ]");
}

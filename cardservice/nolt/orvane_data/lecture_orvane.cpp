/*
 * Drives the physical read of an Orvane card: first the card-level zones in a fixed order, then up
 * to kBeneficiairesMax beneficiaries. Each beneficiary is found through its identity zone and
 * followed by its own zones under that identity's chaining value. The ContexteLecture built by
 * Contexte carries the record, today's date, the protection flag, the output code and the message
 * position through every zone read of lecture_zones. The first nonzero code stops the read and
 * leaves what was already filled. The identity zone is read here rather than through
 * LectureZoneBeneficiaire, because after its search SuiteZone also yields the next identity's
 * chaining value.
 */
#include "cardservice/nolt/orvane_data/lecture_orvane.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "cardservice/nolt/orvane_data/appels_carte.h"
#include "cardservice/nolt/orvane_data/controles_orvane.h"
#include "cardservice/nolt/orvane_data/descripteurs_zones.h"
#include "cardservice/nolt/orvane_data/extraction_zones.h"
#include "cardservice/nolt/orvane_data/masquage_donnees.h"

namespace {

using namespace zones_orvane;

constexpr uint16_t kLongueurIdentite = 83;
constexpr uint16_t kLongueurIdentiteNonProtegee = 64;
constexpr uint16_t kLongueurAdminCarte = 33;

// Only the value 1 sets the unprotected flag; any other value reads as protected.
ContexteLecture Contexte(DonneesCarteOrvane* d, DateOrvane aujourdhui, uint16_t nonProtegee, uint16_t codeSortie,
                         uint32_t* position)
{
    return ContexteLecture{d, aujourdhui, nonProtegee == 1, codeSortie, position};
}

NOLT_ERROR Carte(const ContexteLecture& c, uint16_t zone, uint16_t mode)
{
    // The descriptor is dereferenced directly, so every zone number passed here must have one.
    const DescripteurZone& descripteur = *DescripteurDeZone(zone);
    return LectureZoneCarte(c, descripteur.nom, descripteur, mode);
}

NOLT_ERROR Beneficiaire(const ContexteLecture& c, int k, uint16_t chainage, uint16_t zone)
{
    const DescripteurZone& descripteur = *DescripteurDeZone(zone);
    return LectureZoneBeneficiaire(c, k, chainage, descripteur.nom, descripteur);
}

// The identity's element of the message; in an unprotected read the ETM code and the
// three later identity dates are left out.
NOLT_ERROR MessageIdentite(const ContexteLecture& c, char* texte)
{
    // The unprotected element is 64 characters. Characters 7-22 shift down over the ETM code at 6,
    // then 41-82 (first name, gap and name) move to 22-63. This drops the three 6-character dates
    // at 23-40: 83 - 1 - 18 = 64.
    if (!c.nonProtegee) return AjouteMessage(c, kIdentite, texte, kLongueurIdentite);
    memmove(texte + 6, texte + 7, 16);
    memmove(texte + 22, texte + 41, 42);
    return AjouteMessage(c, kIdentite, texte, kLongueurIdentiteNonProtegee);
}

// ORV_LecturePhyBen, telling also whether k's identity was read.
NOLT_ERROR LectureIdentite(const ContexteLecture& c, int k, uint16_t* chainage, bool* identiteLue)
{
    *identiteLue = false;
    DonneesCarteOrvane* d = c.donnees;
    NoltTrace(LOG4C_PRIORITY_DEBUG, "ORV_LecturePhyBen start, Beneficiaire %d ...", k);
    NOLT_ERROR code = NOLT_OK;
    // The buffer is zeroed with room for a terminator after the 83 characters.
    char* texte = static_cast<char*>(calloc(kLongueurIdentite + 1, 1));
    if (!texte) {
        code = NOLT_ERR_ALLOCATION;
    } else {
        const DescripteurZone& descripteur = *DescripteurDeZone(kIdentite);
        EnregistrementZoneV1 zone{};
        zone.zone = kIdentite;
        zone.chainage = *chainage;
        zone.modeDecodage = 1;
        zone.format = descripteur.format;
        zone.sortie = reinterpret_cast<uint8_t*>(texte);
        zone.capaciteSortie = kLongueurIdentite + 1;
        // The insured is searched without chaining; each later beneficiary is searched by the
        // chaining value the previous identity gave.
        code = RechercheZone(d->numLecteur, &zone, k == 0 ? kRechercheZone : kRechercheZoneChainage);
        // A missing insured identity invalidates the card. A later missing identity passes the
        // card library's code back.
        if (code == kZoneAbsente && k == 0) code = NOLT_ERR_ORV_INVALIDE;
        if (code == 0) {
            ExtraitIdentite(d, k, texte, c.aujourdhui, c.nonProtegee);
            // A failed identity check leaves identiteLue false, so the caller does not count this
            // beneficiary.
            if (ControleIdentite(d, k) != 0) code = NOLT_ERR_ORV_INVALIDE;
        }
        if (code == 0) {
            *identiteLue = true;
            // The message is built after the cut because MessageIdentite rewrites the text in
            // place.
            code = MessageIdentite(c, texte);
        }
        // The next chaining value is fetched only after a good identity. Its code, such as the
        // last-beneficiary answer, comes with identiteLue already true.
        if (code == 0) code = SuiteZone(d->numLecteur, &zone, chainage);
        free(texte);
    }
    NoltTrace(LOG4C_PRIORITY_DEBUG, "ORV_LecturePhyBen end ... code retour : 0x%hx", code);
    return code;
}

NOLT_ERROR ZonesBeneficiaire(const ContexteLecture& c, int k, uint16_t chainage)
{
    NOLT_ERROR code = NOLT_OK;
    // The name and the address belong to the insured (k = 0) and are read within the
    // beneficiary loop like every zone there, with the chaining value in force: the
    // insured's, 0.
    if (k == 0) code = Beneficiaire(c, k, chainage, kNomPatronymique);
    if (code == 0) code = Beneficiaire(c, k, chainage, kNirc);
    if (code == 0 && k == 0) code = Beneficiaire(c, k, chainage, kAdresse);
    // The complementary ETM zone is skipped in an unprotected read.
    if (code == 0 && !c.nonProtegee) code = Beneficiaire(c, k, chainage, kEtmComplementaire);
    // The remaining zones are read in this fixed order, and the first nonzero code skips the rest.
    for (uint16_t zone : {kMutuelle, kMutuelleComplementaire, kAmob, kAmc, kRufAmo, kRufAmc})
        if (code == 0) code = Beneficiaire(c, k, chainage, zone);
    return code;
}

} // namespace

NOLT_ERROR ORV_LectureAdminCarte(DonneesCarteOrvane* d, DateOrvane aujourdhui, uint16_t codeSortie, uint32_t* position)
{
    NoltTrace(LOG4C_PRIORITY_DEBUG, "ORV_LectureAdminCarte start ...");
    // The administration read is always made as protected.
    const ContexteLecture c = Contexte(d, aujourdhui, 0, codeSortie, position);
    NOLT_ERROR code = NOLT_OK;
    char* texte = static_cast<char*>(calloc(kLongueurAdminCarte + 1, 1));
    if (!texte) {
        code = NOLT_ERR_ALLOCATION;
    } else {
        EnregistrementZoneV1 zone{};
        zone.zone = kAdminCarte;
        zone.chainage = kChainageCarte;
        zone.modeDecodage = 1;
        zone.format = DescripteurDeZone(kAdminCarte)->format;
        zone.sortie = reinterpret_cast<uint8_t*>(texte);
        zone.capaciteSortie = kLongueurAdminCarte + 1;
        // Searched by chaining under the card-level chaining value.
        code = RechercheZone(d->numLecteur, &zone, kRechercheZoneChainage);
        uint16_t codeTest = 0;
        // A card without this zone is accepted.
        if (code == kZoneAbsente) {
            code = NOLT_OK;
        } else if (code == 0 && TestZoneUnique(d->numLecteur, kRechercheZoneChainage, &zone, &codeTest) == 1) {
            // A second valid occurrence gives the test's code, or an invalid card when that code
            // is 0; the zone is then not cut.
            code = codeTest != 0 ? codeTest : NOLT_ERR_ORV_INVALIDE;
        } else if (code == 0) {
            ExtraitAdminCarte(d, texte);
            if (ControleAdminCarte(d, aujourdhui) != 0) {
                NoltTrace(LOG4C_PRIORITY_ERROR, "Carte Orvane Invalide");
                // After a failed check the three fields are cleared, so no unchecked
                // administration data remain.
                d->dateAdminCarte = DateOrvane{};
                memset(d->codeAdminCarte, 0, sizeof d->codeAdminCarte);
                memset(d->texteAdminCarte, 0, sizeof d->texteAdminCarte);
                code = NOLT_ERR_ORV_INVALIDE;
            } else {
                code = AjouteMessage(c, kAdminCarte, texte, kLongueurAdminCarte);
            }
        }
        free(texte);
    }
    NoltTrace(LOG4C_PRIORITY_DEBUG, "ORV_LectureAdminCarte end ... code retour : 0x%hx", code);
    return code;
}

NOLT_ERROR ORV_LecturePhyBen(DonneesCarteOrvane* d, DateOrvane aujourdhui, int k, uint16_t* chainage,
                             uint16_t codeSortie, uint16_t nonProtegee, uint32_t* position)
{
    bool identiteLue = false;
    // Whether the identity was read is dropped here; only the code is returned.
    return LectureIdentite(Contexte(d, aujourdhui, nonProtegee, codeSortie, position), k, chainage, &identiteLue);
}

NOLT_ERROR ORV_LectPhy(DonneesCarteOrvane* d, DateOrvane aujourdhui, uint16_t nonProtegee, uint16_t codeSortie,
                       uint32_t* position)
{
    NoltTrace(LOG4C_PRIORITY_DEBUG, "ORV_LectPhy start ...");
    masquerDonneesOrvane(d, kFormeOrvane1);
    const ContexteLecture c = Contexte(d, aujourdhui, nonProtegee, codeSortie, position);

    // Version, signature, family and ETM use a plain search; the other card zones are searched
    // chained under the card value.
    NOLT_ERROR code = Carte(c, kVerMap, kRechercheZone);
    if (code == 0) code = Carte(c, kSignOp, kRechercheZone);
    // The administration zone goes through its own routine, which builds its own context from the
    // same arguments.
    if (code == 0) code = ORV_LectureAdminCarte(d, aujourdhui, codeSortie, position);
    if (code == 0) code = Carte(c, kRufAdminCarte, kRechercheZoneChainage);
    if (code == 0) code = Carte(c, kFamille, kRechercheZone);
    if (code == 0) code = Carte(c, kRufFamille, kRechercheZoneChainage);
    // The ETM zone is read only in a protected read.
    if (code == 0 && !c.nonProtegee) code = Carte(c, kEtm, kRechercheZone);
    if (code == 0) code = Carte(c, kAt, kRechercheZoneChainage);
    if (code == 0) code = Carte(c, kAmof, kRechercheZoneChainage);

    uint16_t nombre = 0;
    uint16_t chainage = 0;
    for (int k = 0; code == 0 && k < kBeneficiairesMax; ++k) {
        // Kept because LectureIdentite replaces chainage with the next identity's value, while
        // this beneficiary's zones are searched under its own value.
        const uint16_t chainageIdentite = chainage;
        bool identiteLue = false;
        code = LectureIdentite(c, k, &chainage, &identiteLue);
        const bool dernier = code == kDernierBeneficiaire;
        // An identity the chain names but whose zone cannot be read ends the list
        // without a beneficiary of blank identity.
        if (!identiteLue) {
            // A last-beneficiary answer without a read identity ends the read as a success for k >
            // 0; for the insured the code is kept.
            if (dernier && k > 0) code = NOLT_OK;
            break;
        }
        // A last-beneficiary answer still reads that beneficiary's zones; any other failure stops
        // here.
        if (code != 0 && !dernier) break;
        // The zones' code replaces the last-beneficiary answer, so a read that reaches the end
        // finishes with the code of the last zones.
        code = ZonesBeneficiaire(c, k, chainageIdentite);
        // The beneficiary is counted even when one of its zones failed.
        ++nombre;
        if (dernier) break;
    }
    // Written on every way out of the loop, so the count matches the beneficiaries whose identity
    // was cut.
    d->nbBeneficiaires = nombre;
    NoltTrace(LOG4C_PRIORITY_DEBUG, "ORV_LectPhy end ... code retour : 0x%hx", code);
    return code;
}

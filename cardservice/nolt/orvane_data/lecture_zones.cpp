/*
 * Wraps the card access library's zone calls (V1_Premiere, V1_Lecture, V1_Suivante) into the
 * per-zone read of the Orvane reader. Each read finds the first valid occurrence of a zone and can
 * check that no second valid occurrence follows. It then cuts the text into the record, runs the
 * zone's check and appends the zone's element to the physical-read message. LectureZoneCarte
 * answers absence and duplicates from the descriptor's obligatoire and unique flags.
 * LectureZoneBeneficiaire treats absence as success and tests duplicates only for the zones
 * ZoneTesteeUnique names. TestZoneUnique and SuiteZone are called on a record that RechercheZone
 * has just found, since that record carries the position in the library's walk.
 */
#include "cardservice/nolt/orvane_data/lecture_zones.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

#include "cardservice/nolt/helpers/message_physique.h"
#include "cardservice/nolt/orvane_data/appels_carte.h"
#include "cardservice/nolt/orvane_data/controles_orvane.h"
#include "cardservice/nolt/orvane_data/extraction_zones.h"

namespace {

using namespace zones_orvane;

// Decoding mode set in every record built here.
constexpr uint16_t kDecodage = 1;

struct Liberation {
    // Releases with free to match the calloc in NouveauTampon.
    void operator()(char* p) const { free(p); }
};
// A zero-filled work buffer of a zone's decoded length and its terminator.
using TamponZone = std::unique_ptr<char, Liberation>;

TamponZone NouveauTampon(uint16_t longueur)
{
    // One byte more than the decoded length keeps a terminator after a full zone. A failed
    // allocation gives an empty owner, which callers test.
    return TamponZone(static_cast<char*>(calloc(static_cast<size_t>(longueur) + 1, 1)));
}

EnregistrementZoneV1 Enregistrement(const DescripteurZone& descripteur, uint16_t chainage, char* tampon)
{
    EnregistrementZoneV1 zone{};
    zone.zone = descripteur.zone;
    zone.chainage = chainage;
    zone.modeDecodage = kDecodage;
    zone.format = descripteur.format;
    zone.sortie = reinterpret_cast<uint8_t*>(tampon);
    // The capacity counts the terminator byte too.
    zone.capaciteSortie = static_cast<uint16_t>(descripteur.longueur + 1);
    return zone;
}

bool Valide(const EnregistrementZoneV1& zone)
{
    // An occurrence counts only when both the data and the entry flags are 1.
    return zone.donneesValides == 1 && zone.entreeValide == 1;
}

// The characters of a zone that the physical-read message takes.
uint16_t LongueurMessage(uint16_t zone)
{
    // Lengths match the Extrait layouts. The family's 91 is the text after AjusteFamille removed a
    // character, and the identity's 83 is shortened by MessageIdentite in an unprotected read. The
    // address is measured by LongueurAdresse, and any other zone gives 0.
    switch (zone) {
    case kFamille: return 91;
    case kEtm: return 23;
    case kIdentite: return 83;
    case kMutuelle: return 73;
    case kNomPatronymique: return 27;
    case kNirc: return 21;
    case kEtmComplementaire: return 36;
    case kMutuelleComplementaire: return 37;
    case kAmof:
    case kAmob: return 18;
    case kAt: return 60;
    case kAmc: return 99;
    case kRufFamille: return 55;
    case kRufAmo: return 30;
    case kRufAmc: return 115;
    case kRufAdminCarte: return 10;
    case kVerMap: return 4;
    case kSignOp: return 62;
    case kAdminCarte: return 33;
    default: return 0;
    }
}

// The address zone's element: its text up to and including the first '_'.
uint16_t LongueurAdresse(const char* texte, uint16_t longueur)
{
    // "A[B_xyz" gives 4, keeping the '_'. A text without '_' gives the whole length.
    for (uint16_t i = 0; i < longueur; ++i)
        if (texte[i] == '_') return static_cast<uint16_t>(i + 1);
    return longueur;
}

void TraceAbsente(const char* nom)
{
    NoltTrace(LOG4C_PRIORITY_DEBUG, "Zone %s absente", nom);
}

// Cuts a card-level zone into the record and runs its check.
NOLT_ERROR DecodeZoneCarte(const ContexteLecture& contexte, uint16_t zone, char* texte, uint16_t longueur)
{
    DonneesCarteOrvane* d = contexte.donnees;
    // The message points at the work text, so the family element carries the text as shortened by
    // AjusteFamille.
    const char* message = texte;
    switch (zone) {
    case kVerMap: ExtraitVerMap(d, texte); break;
    case kSignOp: ExtraitSignOp(d, texte); break;
    case kRufAdminCarte: ExtraitRufAdminCarte(d, texte); break;
    case kFamille:
        // longueur is the decoded length the card library reported for this occurrence.
        AjusteFamille(texte, longueur);
        ExtraitFamille(d, texte);
        if (ControleFamille(d) != 0) {
            NoltTrace(LOG4C_PRIORITY_ERROR, "Carte Orvane Invalide");
            char* debut = d->nir;
            char* fin = d->codeFamilleAlpha + sizeof d->codeFamilleAlpha;
            // Clears every byte from nir through codeFamilleAlpha, which relies on those fields
            // lying in that order in the record. No message element is added on this path.
            memset(debut, 0, static_cast<size_t>(fin - debut));
            return NOLT_ERR_ORV_INVALIDE;
        }
        break;
    case kRufFamille: ExtraitRufFamille(d, texte); break;
    case kEtm:
        ExtraitEtm(d, texte);
        // The check's result does not stop the read, and the same holds for the AT and AMOF checks
        // below.
        ControleEtm(d);
        break;
    case kAt:
        ExtraitAt(d, texte);
        ControleAt(d);
        break;
    case kAmof:
        ExtraitAmof(d, texte);
        ControleAmof(d);
        break;
    // A zone without a case is neither cut nor added to the message, and the read succeeds.
    default: return NOLT_OK;
    }
    return AjouteMessage(contexte, zone, message, LongueurMessage(zone));
}

// Cuts a zone of beneficiary k into the record and runs its check.
NOLT_ERROR DecodeZoneBeneficiaire(const ContexteLecture& contexte, int k, uint16_t zone, const char* texte,
                                  uint16_t longueur)
{
    DonneesCarteOrvane* d = contexte.donnees;
    const char* message = texte;
    uint16_t longueurMessage = LongueurMessage(zone);
    switch (zone) {
    case kNomPatronymique:
        // The name is trimmed only in complete output. The message takes the blanked name instead
        // of the raw text, and that message is written only in short output, where the name keeps
        // its 27 characters.
        ExtraitNomPatronymique(d, texte, contexte.codeSortie == kSortieComplete);
        message = d->nomPatronymique;
        break;
    case kAdresse:
        ExtraitAdresse(d, texte, longueur);
        // The address element's length comes from the text itself, not from the fixed table.
        longueurMessage = LongueurAdresse(texte, longueur);
        break;
    case kNirc:
        ExtraitNirc(d, k, texte);
        ControleNirc(d, k);
        break;
    case kEtmComplementaire:
        ExtraitEtmComplementaire(d, k, texte);
        ControleEtmComplementaire(d, k);
        break;
    case kMutuelle:
        ExtraitMutuelle(d, k, texte);
        // The mutuelle check also gets the raw date characters at 67-70.
        ControleMutuelle(d, k, texte + 67);
        break;
    case kMutuelleComplementaire:
        ExtraitMutuelleComplementaire(d, k, texte);
        ControleMutuelleComplementaire(d, k);
        break;
    case kAmob:
        ExtraitAmob(d, k, texte);
        ControleAmob(d, k);
        break;
    case kAmc:
        ExtraitAmc(d, k, texte);
        ControleAmc(d, k);
        break;
    case kRufAmo: ExtraitRufAmo(d, k, texte); break;
    case kRufAmc: ExtraitRufAmc(d, k, texte); break;
    default: return NOLT_OK;
    }
    return AjouteMessage(contexte, zone, message, longueurMessage);
}

bool ZoneTesteeUnique(uint16_t zone)
{
    // Only these beneficiary zones are rejected when a second valid occurrence follows; every
    // other beneficiary zone uses its first valid occurrence.
    return zone == kMutuelle || zone == kNirc || zone == kEtmComplementaire || zone == kMutuelleComplementaire ||
           zone == kRufAmo || zone == kRufAmc;
}

} // namespace

NOLT_ERROR AjouteMessage(const ContexteLecture& contexte, uint16_t zone, const char* texte, uint16_t longueur)
{
    // Only short output builds the message; any other output code succeeds without writing.
    if (contexte.codeSortie != kSortieCourte) return NOLT_OK;
    const DonneesCarteOrvane* d = contexte.donnees;
    return FMESS_LPHY(static_cast<uint8_t>(zone), longueur, texte, d->messagePhysique, d->capaciteMessagePhysique,
                      contexte.position);
}

CodeRetourBrimsel RechercheZone(uint16_t num_lect, EnregistrementZoneV1* zone, uint16_t mode)
{
    const uint16_t numero = zone->zone;
    if (zone->chainage == 0 || zone->chainage == kChainageCarte)
        NoltTrace(LOG4C_PRIORITY_DEBUG, "API = V1_Premiere recherche zone : 0x%hx", numero);
    else
        NoltTrace(LOG4C_PRIORITY_DEBUG, "API = V1_Premiere recherche zone 0x%hx chainee 0x%hx", numero, zone->chainage);
    // After the first occurrence, invalid entries are skipped through V1_Suivante until a valid
    // one is read or a call answers nonzero, such as when no occurrence is left.
    CodeRetourBrimsel code = V1_Premiere(num_lect, mode, zone);
    if (code != 0) {
        NoltTrace(LOG4C_PRIORITY_DEBUG, "V1_Premiere Ko 0x%hx", code);
        return code;
    }
    for (;;) {
        // The searched number is set again before every read, so each V1_Lecture asks for the same
        // zone whatever the previous call left in the record.
        zone->zone = numero;
        code = V1_Lecture(num_lect, zone);
        if (code != 0) return code;
        if (Valide(*zone)) return 0;
        NoltTrace(LOG4C_PRIORITY_DEBUG, "Zone invalide ... reboucle");
        code = V1_Suivante(num_lect, mode, zone);
        if (code != 0) return code;
    }
}

int TestZoneUnique(uint16_t num_lect, uint16_t mode, const EnregistrementZoneV1* zone, uint16_t* code)
{
    // The buffer's capacity comes from the record, plus one byte.
    TamponZone tampon = NouveauTampon(zone->capaciteSortie);
    if (!tampon) {
        NoltTrace(LOG4C_PRIORITY_DEBUG, "Erreur allocation m\xE9moire ");
        *code = NOLT_ERR_ALLOCATION;
        return 1;
    }
    // A copy with its own output buffer walks on, so the caller's record and its decoded text stay
    // as RechercheZone left them.
    EnregistrementZoneV1 copie = *zone;
    copie.sortie = reinterpret_cast<uint8_t*>(tampon.get());
    int reponse = 0;
    for (;;) {
        NoltTrace(LOG4C_PRIORITY_DEBUG, "Test zone unique ... 0x%hx", zone->zone);
        CodeRetourBrimsel resultat = V1_Suivante(num_lect, mode, &copie);
        // Answers 0 when no other valid occurrence follows. It answers 1 with a code on a failure,
        // and 1 with code 0 when another valid occurrence is found.
        if (resultat == kZoneAbsente) {
            NoltTrace(LOG4C_PRIORITY_DEBUG, "Zone unique");
            *code = 0;
            reponse = 0;
            break;
        }
        if (resultat != 0) {
            *code = resultat;
            reponse = 1;
            break;
        }
        resultat = V1_Lecture(num_lect, &copie);
        if (resultat == kZoneAbsente) {
            *code = 0;
            reponse = 0;
            break;
        }
        if (resultat != 0) {
            *code = resultat;
            reponse = 1;
            break;
        }
        // Invalid later occurrences are skipped, and the walk goes on until a valid one or the
        // end.
        if (Valide(copie)) {
            *code = 0;
            reponse = 1;
            break;
        }
        NoltTrace(LOG4C_PRIORITY_DEBUG, "Zone invalide ... reboucle");
    }
    NoltTrace(LOG4C_PRIORITY_DEBUG, "fin Test zone res=0x%hx", static_cast<unsigned short>(reponse));
    return reponse;
}

NOLT_ERROR SuiteZone(uint16_t num_lect, EnregistrementZoneV1* zone, uint16_t* chainage)
{
    if (zone->chainage == 0 || zone->chainage == kChainageCarte)
        NoltTrace(LOG4C_PRIORITY_DEBUG, "Recherche suite zone 0x%hx ... ", zone->zone);
    else
        NoltTrace(LOG4C_PRIORITY_DEBUG, "Recherche suite zone 0x%hx chainage 0x%hx ... ", zone->zone, zone->chainage);
    // The next occurrence is taken with a plain search, and its chaining value is read from the
    // record.
    const CodeRetourBrimsel code = V1_Suivante(num_lect, kRechercheZone, zone);
    if (code != 0) return code;
    // Zero is the insured's chaining value, so a later beneficiary cannot be given it;
    // LectureZoneBeneficiaire would reject it anyway.
    if (zone->chainage == 0) {
        NoltTrace(LOG4C_PRIORITY_DEBUG, "Erreur suite donne chainage null");
        return NOLT_ERR_ORV_INVALIDE;
    }
    NoltTrace(LOG4C_PRIORITY_DEBUG, "chainage 0x%hx", zone->chainage);
    *chainage = zone->chainage;
    return NOLT_OK;
}

NOLT_ERROR LectureZoneCarte(const ContexteLecture& contexte, const char* nom, const DescripteurZone& descripteur,
                            uint16_t mode)
{
    NoltTrace(LOG4C_PRIORITY_DEBUG, "%s start ...", nom);
    NOLT_ERROR code = NOLT_OK;
    TamponZone tampon = NouveauTampon(descripteur.longueur);
    if (!tampon) {
        code = NOLT_ERR_ALLOCATION;
    } else {
        const uint16_t num = contexte.donnees->numLecteur;
        EnregistrementZoneV1 zone = Enregistrement(descripteur, kChainageCarte, tampon.get());
        code = RechercheZone(num, &zone, mode);
        if (code == kZoneAbsente) {
            TraceAbsente(nom);
            // A missing mandatory zone passes the absence code back, and a missing optional zone
            // succeeds.
            code = descripteur.obligatoire ? kZoneAbsente : NOLT_OK;
        } else if (code == 0) {
            uint16_t codeTest = 0;
            // The version zone is never tested for duplicates. When a second valid occurrence is
            // found, the answer is the test's code if nonzero, else an invalid card for a unique
            // zone, else success without cutting the zone.
            if (descripteur.zone != kVerMap && TestZoneUnique(num, mode, &zone, &codeTest) == 1)
                code = codeTest != 0 ? codeTest : descripteur.unique ? NOLT_ERR_ORV_INVALIDE : NOLT_OK;
            else
                code = DecodeZoneCarte(contexte, descripteur.zone, tampon.get(), zone.longueurSortie);
        }
    }
    NoltTrace(LOG4C_PRIORITY_DEBUG, "%s end ... code retour : 0x%hx", nom, code);
    return code;
}

NOLT_ERROR LectureZoneBeneficiaire(const ContexteLecture& contexte, int k, uint16_t chainage, const char* nom,
                                   const DescripteurZone& descripteur)
{
    NoltTrace(LOG4C_PRIORITY_DEBUG, "%s start, Beneficiaire %d ...", nom, k);
    NOLT_ERROR code = NOLT_OK;
    TamponZone tampon = NouveauTampon(descripteur.longueur);
    if (!tampon) {
        code = NOLT_ERR_ALLOCATION;
    } else if ((chainage == 0) != (k == 0)) {
        NoltTrace(LOG4C_PRIORITY_ERROR, "Erreur incoh\xE9rence chainage");
        code = NOLT_ERR_ORV_INVALIDE;
    } else {
        const uint16_t num = contexte.donnees->numLecteur;
        EnregistrementZoneV1 zone = Enregistrement(descripteur, chainage, tampon.get());
        code = RechercheZone(num, &zone, kRechercheZoneChainage);
        if (code == kZoneAbsente) {
            TraceAbsente(nom);
            // A missing beneficiary zone is never an error.
            code = NOLT_OK;
        } else if (code == 0) {
            uint16_t codeTest = 0;
            if (ZoneTesteeUnique(descripteur.zone) &&
                TestZoneUnique(num, kRechercheZoneChainage, &zone, &codeTest) == 1)
                code = codeTest;
            else
                code = DecodeZoneBeneficiaire(contexte, k, descripteur.zone, tampon.get(), zone.longueurSortie);
        }
    }
    NoltTrace(LOG4C_PRIORITY_DEBUG, "%s end ... code retour : 0x%hx", nom, code);
    return code;
}

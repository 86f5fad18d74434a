/*
 * Drives a full CPS read. It finds the resource, initialises the reader, presents the PIN when
 * couples are asked for and takes the reader exclusively. It then registers a read record under a
 * handle and runs the read control. After that it reads the card information, the identity and,
 * with the PIN, the situations, and checks the card type and validity. Each step runs only while
 * the code stays 0, so the first failure is kept; it is converted before the shared context is
 * written, and warnings held along the way are returned only on success.
 */
#include "cardservice/nolt/cps/cps_lecture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cardservice/nolt/base/nolt_conversion.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_contexte_partage.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/cps/cps_appels_carte.h"
#include "cardservice/nolt/cps/cps_controle_lecture.h"
#include "cardservice/nolt/cps/cps_crypto.h"
#include "cardservice/nolt/cps_data/cps_controles.h"
#include "cardservice/nolt/cps_data/cps_export.h"
#include "cardservice/nolt/cps_data/donnees_cps.h"

namespace {

constexpr std::uint16_t kModeTerminal = 3;
// The low byte of a card access code for a card pulled out of the reader; ApresLecture tests only
// that byte.
constexpr std::uint8_t kCarteArrachee = 67;

// The handle registry frees a CPS read record with its inner blocks.
void LibererLectureCps(void* donnees)
{
    LibererDonneesCPS(static_cast<DonneesCPS*>(donnees));
}

// A CPS read's code: a success (warning bits included) is 0; a card torn out is 0xA005;
// any other failure is left for the conversion.
NOLT_ERROR ApresLecture(std::uint16_t code, const char* nom)
{
    NoltDebug("API = %s end ... code retour : 0x%hx", nom, code);
    if (NoltSucces(code)) return NOLT_OK;
    if ((code & 0xFF) == kCarteArrachee) {
        NoltErreur("Carte CPS arrach\xE9"
                   "e");
        return NOLT_ERR_CPS_ARRACHEE;
    }
    return code;
}

NOLT_ERROR LireInfoEtIdentite(std::uint16_t num_lect, std::uint16_t mode_acces, DonneesCPS* d)
{
    NoltDebug("API = CPS_Lecture_InfoCarte start ... ");
    NOLT_ERROR code =
        ApresLecture(g_appelsCarteCps.CPS_Lecture_InfoCarte(num_lect, &d->infoCarte), "CPS_Lecture_InfoCarte");
    if (code != NOLT_OK) return code;
    // A terminal's shared context carries the card's identifiers.
    if (mode_acces == kModeTerminal) std::memcpy(g_noltInfoCarteContexte, &d->infoCarte, sizeof d->infoCarte);
    NoltDebug("API = CPS_Lecture_IdentPS start ... ");
    // The identity is read only after the card information read succeeded.
    return ApresLecture(g_appelsCarteCps.CPS_Lecture_IdentPS(num_lect, &d->identPS), "CPS_Lecture_IdentPS");
}

// Frees both situation arrays and zeroes both counts, so the record never keeps a count without
// its array.
void OublierSituations(DonneesCPS* d)
{
    std::free(d->sitExe);
    std::free(d->sitFact);
    d->sitExe = nullptr;
    d->sitFact = nullptr;
    d->nbSitExe = 0;
    d->nbSitFact = 0;
}

// The exercise and invoicing situations and their couples. A failed situation read
// gives its own code: a reader error is never reported as an invalid card.
NOLT_ERROR LireSituations(std::uint16_t num_lect, DonneesCPS* d, NOLT_ERROR* enAttente)
{
    NoltDebug("API = CPS_Lecture_SitExe start ... ");
    NOLT_ERROR code =
        ApresLecture(g_appelsCarteCps.CPS_Lecture_SitExe(num_lect, &d->nbSitExe, &d->sitExe), "CPS_Lecture_SitExe");
    if (code == NOLT_OK) {
        NoltDebug("API = CPS_Lecture_SitFact start ... ");
        code = ApresLecture(g_appelsCarteCps.CPS_Lecture_SitFact(num_lect, &d->nbSitFact, &d->sitFact),
                            "CPS_Lecture_SitFact");
    }
    if (code != NOLT_OK) {
        NoltDebug("Pas de situation demandee");
        // Both arrays are dropped even when only the invoicing read failed.
        OublierSituations(d);
        return code;
    }
    if (d->nbSitExe == 0 && d->nbSitFact == 0) {
        NoltErreur("Carte CPS INVALIDE (pas de Couple de facturation/situation valide)");
        return NOLT_ERR_CPS_INVALIDE;
    }
    // The couple count is the larger of the two counts. For example, 3 exercise and 1 invoicing
    // situations give 3 couples, zeroed by calloc before SCPS_calToutCouple fills them.
    d->nbCouples = std::max(d->nbSitFact, d->nbSitExe);
    d->couples = static_cast<CoupleCPS*>(std::calloc(d->nbCouples, sizeof(CoupleCPS)));
    if (d->couples == nullptr) {
        d->nbCouples = 0;
        NoltDebug("erreur allocation m\xE9moire");
        return NOLT_ERR_ALLOCATION;
    }
    code = SCPS_calToutCouple(d);
    // With exercise situations but no invoicing one, the read succeeds with the no-situation
    // warning, unless a reboot warning is already held, which is kept instead.
    if (code == NOLT_OK && d->nbSitFact == 0 && *enAttente == NOLT_OK) *enAttente = NOLT_WAR_SANS_SITUATION;
    return code;
}

// The record (and, for the text, its export buffer) registered under a new handle.
NOLT_ERROR AllouerLecture(std::uint16_t num_lect, std::uint8_t format, DonneesCPS** d, int* handle)
{
    *d = AllouerDonneesCPS();
    // The text buffer gets the full kTailleTexteExportCPS up front; Remettre shrinks it once the
    // text length is known.
    if (*d != nullptr && format == kFormatTexteCps)
        (*d)->texteExport = static_cast<std::uint8_t*>(std::calloc(1, kTailleTexteExportCPS));
    // Either allocation failing undoes the record and leaves *d null.
    if (*d == nullptr || (format == kFormatTexteCps && (*d)->texteExport == nullptr)) {
        LibererDonneesCPS(*d);
        *d = nullptr;
        NoltDebug("erreur allocation m\xE9moire");
        return NOLT_ERR_ALLOCATION;
    }
    (*d)->numLecteur = num_lect;
    NoltDebug("Allocation ressource CPS");
    // The free function is declared before the handle is made, so libererHandle can release the
    // record with its inner blocks.
    NoltDeclarerLiberation(kHandleLectureCps, LibererLectureCps);
    *handle = new_Handle(*d, kHandleLectureCps);
    // A handle of 0 means registration failed; no handle owns the record, so it is freed here.
    if (*handle == 0) {
        LibererDonneesCPS(*d);
        *d = nullptr;
        return NOLT_ERR_HANDLE;
    }
    return NOLT_OK;
}

// A card access failure in the layer's codes, with its lines. The reader-access manager
// keeps one error detail per reader, which every later call resets (the context
// written after the read among them): a reader error is converted at once.
NOLT_ERROR Convertir(NOLT_ERROR code, std::uint16_t num_lect)
{
    // A 0 or a code already in the layer's range passes through unchanged, so calling this on an
    // already converted code changes nothing.
    if (code == NOLT_OK || NoltEstCodeNolt(code)) return code;
    NoltDebug("le code erreur brimsel a convertir en erreur NOLT :0x%hx", code);
    code = usConvCRBRM_CRNOLT(code, num_lect, kConvCarteCps, 0);
    NoltErreur("code retour de la fonction usConvCRBRM_CRNOLT est :0x%hx", code);
    return code;
}

// The read's data as the caller asked: the record, or the text shrunk to its length.
void Remettre(std::uint8_t format, char nature, DonneesCPS* d, void** donnees, int* taille)
{
    if (format != kFormatTexteCps) {
        *donnees = d;
        *taille = kTailleDonneesCPS;
        return;
    }
    int longueur = 0;
    // The text length comes back in longueur. The buffer is shrunk to it only when it is positive,
    // and a failed realloc keeps the larger buffer in place.
    ExportOILireCPS(nature, d, &longueur);
    if (longueur > 0) {
        if (void* ajuste = std::realloc(d->texteExport, static_cast<std::size_t>(longueur)))
            d->texteExport = static_cast<std::uint8_t*>(ajuste);
    }
    *donnees = d->texteExport;
    *taille = longueur;
}

} // namespace

NOLT_ERROR LireCPSNolt(const char* nom_ressource, const char* codePorteur, std::uint8_t format,
                       std::uint16_t controleCouples, void** donnees, int* taille, int* handle)
{
    NoltEntree("[LireCPSNolt]");
    // Any controleCouples other than 1 reads without the PIN, and the PIN is then never presented.
    const std::uint8_t mode = controleCouples == 1 ? kModeAvecCode : kModeSansCode;
    *donnees = nullptr;
    *taille = 0;
    *handle = 0;
    NOLT_ERROR enAttente = NOLT_OK;
    // The read control updates this state word, and it is written to the shared context at the
    // end, on failure as well.
    std::uint16_t etatCps = kEtatCpsInitial;
    char nature = 'R';
    std::uint16_t num_lect = 0;
    DonneesCPS* d = nullptr;
    int numero = 0;

    InfosLecteur infos{};
    NOLT_ERROR code = rechercheRessource(nom_ressource, kTypeCps, &infos);
    if (code == NOLT_OK) code = initLecteurNolt(infos.mode_acces, kTypeCps, infos.nom, &num_lect);
    if (code == NOLT_OK && mode == kModeAvecCode) {
        NoltDebug("LireCPS : presentation du cp \xE0 la crypto");
        code = PresentationCodeCPSNolt(codePorteur, nullptr, &infos);
        // A reboot warning from the PIN step is held while the read goes on.
        if (code == NOLT_WAR_REDEMARRAGE_TERMINAL) {
            enAttente = code;
            code = NOLT_OK;
        }
    }
    if (code == NOLT_OK) code = ouvrirSessionExclu(num_lect, 1);
    // A reader that testRessourceCPS rejects stops the read with NOLT_ERR_HANDLE before any record
    // is allocated.
    if (code == NOLT_OK && testRessourceCPS(num_lect) == 0) code = NOLT_ERR_HANDLE;
    if (code == NOLT_OK) code = AllouerLecture(num_lect, format, &d, &numero);
    if (code == NOLT_OK) {
        // The PIN reaches the card only in PIN mode.
        code = controleLectureCPS(num_lect, infos.mode_acces, mode == kModeAvecCode ? codePorteur : nullptr, &nature,
                                  &etatCps, mode, &d->infoGen);
        if (code == NOLT_WAR_REDEMARRAGE_TERMINAL) {
            // Only the first reboot warning is kept.
            if (enAttente == NOLT_OK) enAttente = code;
            code = NOLT_OK;
        } else if (code != NOLT_OK) {
            NoltErreur("controleLectureCPS N\xB0"
                       "1 usRet : 0x%hx, ",
                       code);
        }
    }
    if (code == NOLT_OK) code = LireInfoEtIdentite(num_lect, infos.mode_acces, d);
    // Situations and couples are read only in PIN mode.
    if (code == NOLT_OK && mode == kModeAvecCode) code = LireSituations(num_lect, d, &enAttente);
    if (code == NOLT_OK) code = SCPS_ctrlTypeCarte(&d->infoGen, &d->identPS);
    if (code == NOLT_OK) code = SCPS_Validite(nature, &d->infoCarte);
    if (code == NOLT_OK) Remettre(format, nature, d, donnees, taille);
    // The conversion happens before the context write, which would otherwise reset the reader's
    // error detail that the conversion needs.
    code = Convertir(code, num_lect);

    // num_lect stays 0 when initLecteurNolt never set it; then there is no context to write and no
    // exclusivity to end.
    if (num_lect != 0) {
        NoltDebug("Mise a jour du contexte  numero de lecteur : 0x%hx", num_lect);
        const NOLT_ERROR ecriture = usNoltEcritContexteCasPCSC(num_lect, etatCps);
        // A failed context write counts only when the read itself succeeded; an earlier failure
        // keeps its own code.
        if (ecriture != NOLT_OK && code == NOLT_OK) code = Convertir(ecriture, num_lect);
    }
    if (code != NOLT_OK) {
        *donnees = nullptr;
        *taille = 0;
        // Once a handle exists it owns the record, so it is freed through libererHandle; without
        // one, the record is freed directly.
        if (numero != 0)
            libererHandle(numero);
        else
            LibererDonneesCPS(d);
    } else {
        *handle = numero;
    }
    // Exclusivity ends on every path that got a reader number, success or failure.
    if (num_lect != 0) NoltFinExclu(num_lect);
    // A held warning is returned only on success, with the data still handed out.
    if (code == NOLT_OK) code = enAttente;
    NoltSortie("[LireCPSNolt] usRet=0x%hx", code);
    return code;
}

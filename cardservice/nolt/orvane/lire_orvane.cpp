/*
 * Reads an Orvane card in one pass of fixed steps, each run only while code is still 0: resolve
 * the readers, start the Orvane reader, present the CPS PIN and open the CPS, take the Orvane
 * reader's exclusivity, authenticate, register a zeroed record as a handle, load the card and its
 * nature, then read its zones into the record or its message buffer. protegee starts from the
 * caller's flag and is only ever lowered to false as the CPS side fails, and each drop leaves a
 * warning in the Avertissement. The first warning replaces a 0 result at the end. Errors are
 * converted to the layer's codes, free the handle and clear the outputs. The reader's exclusivity
 * is ended on every path that obtained a reader number.
 */
#include "cardservice/nolt/orvane/lire_orvane.h"

#include <cstdlib>
#include <cstring>

#include "cardaccess/api/infos_lecteur.h"
#include "cardservice/nolt/base/nolt_conversion.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/cps/cps_acces_carte.h"
#include "cardservice/nolt/cps/cps_crypto.h"
#include "cardservice/nolt/helpers/date_orvane.h"
#include "cardservice/nolt/orvane/authentification_orvane.h"
#include "cardservice/nolt/orvane/nature_carte.h"
#include "cardservice/nolt/orvane_data/acces_carte.h"
#include "cardservice/nolt/orvane_data/donnees_carte_orvane.h"
#include "cardservice/nolt/orvane_data/lecture_orvane.h"
#include "cardservice/nolt/orvane_data/lecture_zones.h"

namespace {

// The warning kept along a read: the first one met.
struct Avertissement {
    // Stays 0 until a warning is kept, and is read once at the end to stand in for a successful
    // result.
    NOLT_ERROR code = 0;
    void Garder(NOLT_ERROR c)
    {
        // Later warnings are dropped: after NOLT_WAR_CPS_ABS, a warning from starting the reader
        // leaves code unchanged, so the read reports the CPS absence.
        if (code == 0) code = c;
    }
};

// The CPS's nature allows the Orvane card's: a test CPS goes with a test card, a real
// CPS with a real card, and a demonstration card with either.
bool NaturesAccordees(char cps, char orvane)
{
    // For example ('T','D') and ('R','D') are accepted, while ('T','R') and ('R','T') are refused.
    if (orvane == kNatureDemonstration) return true;
    return (cps == kNatureTest && orvane == kNatureTest) || (cps == kNatureReelle && orvane == kNatureReelle);
}

// The authentication's second input: the serial text's first 8 bytes, zero bytes past
// its end (never read beyond it).
void SecondeEntree(const char* numSerie, std::uint8_t sortie[kTailleDefiAuthen])
{
    // Zeroing first supplies the padding: "AB12" yields 'A','B','1','2' followed by zero bytes,
    // and a null text gives all zeros.
    std::memset(sortie, 0, kTailleDefiAuthen);
    if (numSerie == nullptr) return;
    // The loop stops at the terminator or after kTailleDefiAuthen bytes, so a longer text is cut
    // short.
    for (unsigned i = 0; i < kTailleDefiAuthen && numSerie[i] != '\0'; ++i)
        sortie[i] = static_cast<std::uint8_t>(numSerie[i]);
}

// What the record keeps of the card's general information: its head and rest, and the
// card's serials exactly as M_InfoGen left them (the text as 20 characters at most,
// the 4 bytes big-endian, which the token repacks). The virtual card never stands in
// here: a read always names the real card.
void GarderInfoGen(const InfoGen& infoGen, DonneesCarteOrvane* lecture)
{
    // The head and rest are raw bytes taken from the start of the InfoGen object as laid out in
    // memory; the assert keeps both copies inside it.
    static_assert(kTailleTeteInfoGen + kTailleSuiteInfoGen <= sizeof(InfoGen));
    const auto* octets = reinterpret_cast<const std::uint8_t*>(&infoGen);
    std::memcpy(lecture->infoGenTete, octets, kTailleTeteInfoGen);
    std::memcpy(lecture->infoGenSuite, octets + kTailleTeteInfoGen, kTailleSuiteInfoGen);
    static_assert(sizeof lecture->noSerie == sizeof infoGen.texteNumSerie);
    // Taking at most one byte less than the field, after the memset, leaves the last byte of
    // noSerie zero. noSerie therefore stays terminated even when the card's text fills its field.
    const std::size_t longueur = strnlen(infoGen.texteNumSerie, sizeof infoGen.texteNumSerie - 1);
    std::memset(lecture->noSerie, 0, sizeof lecture->noSerie);
    std::memcpy(lecture->noSerie, infoGen.texteNumSerie, longueur);
    static_assert(sizeof lecture->noSerieInterne == sizeof infoGen.numSerie);
    std::memcpy(lecture->noSerieInterne, infoGen.numSerie, sizeof infoGen.numSerie);
}

} // namespace

void LibererLectureOrvane(void* donnees)
{
    auto* lecture = static_cast<DonneesCarteOrvane*>(donnees);
    // A null record returns at once, so the function can be called without a check.
    if (lecture == nullptr) return;
    // The buffer is freed first because its pointer lives in the record.
    std::free(lecture->messagePhysique);
    std::free(lecture);
}

NOLT_ERROR LireOrvaneNolt(const char* ressourceOrvane, const char* ressourceCps, const char* codePorteur,
                          std::uint8_t forme, std::uint8_t protege, std::uint8_t authentification,
                          const std::uint8_t* defi, const char* numSerie, void** donnees, int* taille, int* handle)
{
    // The outputs are cleared before any step, so every failure below leaves null data, size 0 and
    // handle 0 unless set again.
    NoltEntree("[LireOrvaneNolt]");
    *donnees = nullptr;
    *taille = 0;
    *handle = 0;
    Avertissement avertissement;
    InfosLecteur orvane{};
    InfosLecteur cps{};
    std::uint16_t num = 0;
    std::uint16_t numCps = 0;
    bool cpsTrouvee = false;
    // Only a protege of exactly 1 asks for protection; any other value gives an unprotected read.
    bool protegee = protege == 1;
    // Set only when the CPS access itself fails, so the final conversion uses the CPS reader's
    // number instead of the Orvane one.
    bool accesCpsEchoue = false;
    char natureCps = 0;

    // 1-2. The two resources.
    NOLT_ERROR code = rechercheRessource(ressourceOrvane, kTypeOrvane, &orvane);
    if (code == 0 && protegee) {
        const NOLT_ERROR codeCps = rechercheRessource(ressourceCps, kTypeCps, &cps);
        // Only NOLT_ERR_RESSOURCE_CPS stops the read; any other lookup failure degrades to an
        // unprotected read with NOLT_WAR_CPS_ABS.
        if (codeCps == NOLT_ERR_RESSOURCE_CPS) {
            code = codeCps;
        } else if (codeCps != 0) {
            avertissement.Garder(NOLT_WAR_CPS_ABS);
            protegee = false;
        } else if (std::strcmp(orvane.nom, cps.nom) == 0) {
            // Both cards in one reader is an error, not a fall-back.
            code = NOLT_ERR_RESSOURCE_IDENTIQUE;
        } else {
            cpsTrouvee = true;
        }
    }

    // 3. The Orvane reader.
    if (code == 0) {
        code = initLecteurNolt(orvane.mode_acces, kTypeOrvane, orvane.nom, &num);
        // A warning from starting the reader is kept and then cleared, so the later steps, which
        // run only on 0, still go on.
        if (NoltEstAvertissement(code)) {
            NoltDebug("Enregistrement du warning, usWarnNolt = 0x%hx", code);
            avertissement.Garder(code);
            code = 0;
        }
    }

    // 4. The PIN through the CPS's PKCS#11 module: a refusal makes the read unprotected.
    if (code == 0 && protegee) {
        NoltDebug("LireOrvane : presentation du cp \xE0 la crypto");
        const NOLT_ERROR presentation = PresentationCodeCPSNolt(codePorteur, nullptr, &cps);
        // A terminal-restart warning is only reported and keeps the read protected. Each PIN
        // refusal becomes its matching warning, and any unlisted code is reported as an absent
        // CPS; all of these drop protection.
        switch (presentation) {
        case 0: break;
        case NOLT_WAR_REDEMARRAGE_TERMINAL: avertissement.Garder(presentation); break;
        case NOLT_ERR_CPS_BLOQUEE:
            avertissement.Garder(NOLT_WAR_CPS_BLOQUEE);
            protegee = false;
            break;
        case NOLT_ERR_CPS_PRESENTATIONS:
            avertissement.Garder(NOLT_WAR_CPS_PRESENTATIONS);
            protegee = false;
            break;
        case NOLT_ERR_CPS_CONDITIONS:
            avertissement.Garder(NOLT_WAR_CPS_CONDITIONS);
            protegee = false;
            break;
        default:
            avertissement.Garder(NOLT_WAR_CPS_ABS);
            protegee = false;
            break;
        }
    }

    // 5. The CPS's access in warning mode.
    if (code == 0 && protegee) {
        const NOLT_ERROR acces = CPS_AccesCarte(&cps, cps.mode_acces, codePorteur, &natureCps, &numCps, 1);
        // As with the PIN, a restart warning keeps protection and other warnings drop it. A
        // nonzero code that still counts as a success drops protection without a warning, and only
        // a real failure stops the read.
        if (acces == NOLT_WAR_REDEMARRAGE_TERMINAL) {
            avertissement.Garder(acces);
        } else if (NoltEstAvertissement(acces)) {
            avertissement.Garder(acces);
            protegee = false;
        } else if (acces != 0) {
            protegee = false;
            if (!NoltSucces(acces)) {
                code = acces;
                accesCpsEchoue = true;
            }
        }
    }

    // 6-7. The Orvane reader's exclusivity, then the off-line authentication.
    if (code == 0) code = ouvrirSessionExclu(num, 1);
    // The second input comes from the caller's serial text. Any nonzero flag other than
    // kAuthentificationToujours uses the cached result.
    if (code == 0 && authentification != kSansAuthentification) {
        std::uint8_t seconde[kTailleDefiAuthen];
        SecondeEntree(numSerie, seconde);
        code = AuthenOffLineNolt(&orvane,
                                 authentification == kAuthentificationToujours ? kAuthenToujours : kAuthenParCache,
                                 defi, seconde, 0);
    }

    // 8. One read handle per reader; the record is made only for a read that goes on.
    DonneesCarteOrvane* lecture = nullptr;
    int numero = 0;
    // When testRessourceOrvane gives 0 for the reader, the read stops with NOLT_ERR_HANDLE before
    // anything is allocated.
    if (code == 0 && testRessourceOrvane(num) == 0) code = NOLT_ERR_HANDLE;
    if (code == 0) {
        lecture = static_cast<DonneesCarteOrvane*>(std::calloc(1, sizeof(DonneesCarteOrvane)));
        auto* message = static_cast<std::uint8_t*>(std::calloc(kTailleMessagePhysique, 1));
        // If either allocation fails, both are freed; freeing the null one does nothing.
        if (lecture == nullptr || message == nullptr) {
            NoltDebug("erreur allocation m\xE9moire");
            std::free(lecture);
            std::free(message);
            lecture = nullptr;
            code = NOLT_ERR_ALLOCATION;
        } else {
            lecture->messagePhysique = message;
            lecture->capaciteMessagePhysique = kTailleMessagePhysique;
            NoltDebug("Allocation ressource Orvane");
            // The release is declared before the record is registered, so that freeing this handle
            // kind can release the record and its buffer.
            NoltDeclarerLiberation(kHandleLectureOrvane, LibererLectureOrvane);
            numero = new_Handle(lecture, kHandleLectureOrvane);
            // A refused registration leaves the record unowned, so it is freed here directly.
            if (numero == 0) {
                LibererLectureOrvane(lecture);
                lecture = nullptr;
                code = NOLT_ERR_HANDLE;
            }
        }
    }
    if (code == 0) {
        lecture->numLecteur = num;
        std::uint16_t type = 0;
        // A nonzero success code from ORV_AccesCarte does not stop the read, because
        // determinerNatureCarte then replaces it. A failure keeps its code for conversion.
        code = ORV_AccesCarte(num, &type);
        if (NoltSucces(code)) {
            InfoGen infoGen{};
            code = determinerNatureCarte(num, kModeNatureLecture, &infoGen, &lecture->natureCarte);
            // The serials are kept only when the nature's verdict is 0, so a rejected card stores
            // none.
            if (code == 0) GarderInfoGen(infoGen, lecture);
        }
    }

    // 9. The natures of the two cards.
    if (code == 0 && cpsTrouvee) {
        // The natures are compared only when a CPS reader was found. This can still drop a
        // protection that survived the PIN and access steps.
        if (protegee) {
            NoltDebug("Format donn\xE9"
                      "e sortie prot\xE9g\xE9");
            if (!NaturesAccordees(natureCps, lecture->natureCarte)) {
                NoltWarn("Le type de Carte PS utilis\xE9"
                         "e ne correspond pas \xE0 celui de la Carte Orvane");
                avertissement.Garder(NOLT_WAR_NATURE_CPS);
                protegee = false;
            }
        } else {
            NoltDebug("Format donn\xE9"
                      "e sortie non prot\xE9g\xE9");
        }
    }

    // 10-11. The zones, and the answer in its form.
    if (code == 0) {
        const bool courte = forme == kFormeCourte;
        // The short form's message is written after its 5-byte head, which is filled below once
        // the zones are in. position, as ORV_LectPhy leaves it, becomes the short form's size.
        std::uint32_t position = kTailleEnteteCourte;
        code =
            ORV_LectPhy(lecture, dateDuJour(), protegee ? 0 : 1, courte ? kSortieCourte : kSortieComplete, &position);
        // A card lost during the read is reported as torn out rather than as a raw card code.
        if (NoltErreurCarte(code, BRIM_ERR_CARTE_ABSENTE)) {
            NoltErreur("Carte Orvane Arrach\xE9"
                       "e");
            code = NOLT_ERR_ORV_ARRACHEE;
        }
        // For the full form with 3 beneficiaries, the size is kTaillePartieCarteOrvane plus 3
        // times kTailleBeneficiaire.
        if (code == 0 && courte) {
            // Byte 0 takes the nature and bytes 1 to 4 the InfoGen head.
            lecture->messagePhysique[0] = static_cast<std::uint8_t>(lecture->natureCarte);
            std::memcpy(lecture->messagePhysique + 1, lecture->infoGenTete, sizeof lecture->infoGenTete);
            *donnees = lecture->messagePhysique;
            *taille = static_cast<int>(position);
        } else if (code == 0) {
            *donnees = lecture;
            *taille = static_cast<int>(kTaillePartieCarteOrvane + kTailleBeneficiaire * lecture->nbBeneficiaires);
        }
    }

    // 12. Card access codes into the layer's.
    if (code != 0 && !NoltEstCodeNolt(code)) {
        // Codes already in the layer's range pass unchanged. Other codes are converted against the
        // reader whose access failed, which is the CPS reader only when its access stopped the
        // read.
        NoltDebug("le code erreur a convertir :0x%hx", code);
        code = accesCpsEchoue ? usConvCRBRM_CRNOLT(code, numCps, kConvCarteCps, 1)
                              : usConvCRBRM_CRNOLT(code, num, kConvCarteOrvane, 0);
        if (code != 0) NoltErreur("code retour de la fonction usConvCRBRM_CRNOLT est :0x%hx", code);
    }

    // 13. A failed read keeps nothing.
    if (code != 0 && !NoltEstAvertissement(code)) {
        // Freeing the handle also releases the record. Without a handle, the record was never made
        // or has already been freed, so nothing leaks.
        if (numero != 0) libererHandle(numero);
        *donnees = nullptr;
        *taille = 0;
    } else {
        *handle = numero;
    }

    // 14.
    if (num != 0) NoltFinExclu(num);
    // The exclusivity ended above is ended on success and failure alike. A kept warning replaces
    // only a 0 result, so an error or a converted code is returned unchanged.
    if (code == 0) code = avertissement.code;
    NoltSortie("[LireOrvaneNolt code retour : 0x%hx]", code);
    return code;
}

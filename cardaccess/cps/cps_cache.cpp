// The CPS data cache: its loading, its check against the card in the reader, and the
// access check of the protected situation file.
#include <cstdlib>
#include <cstring>

#include "cardaccess/api/cartes.h"
#include "cardaccess/api/lecteurs.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/cps/cps_card_link.h"
#include "cardaccess/cps/cps_command_set.h"
#include "cardaccess/cps/cps_files.h"
#include "cardaccess/cps/cps_session.h"
#include "cardaccess/cps/cps_update_file.h"
#include "cardaccess/reader_functions/reader_modules.h"
#include "cardaccess/readers/exchange_message.h"
#include "trace/category.h"
#include "util/bcd_hex.h"
#include "util/ber_tlv.h"

namespace {

// These are the values ControleCacheCps puts in *etat: 0 the kept data are the card's, 1 they must
// be loaded, 2 another card is in the reader, 255 the check failed.
constexpr uint8_t kEtatCacheValide = 0;
constexpr uint8_t kEtatCacheACharger = 1;
constexpr uint8_t kEtatCacheAutreCarte = 2;
constexpr uint8_t kEtatCacheErreur = 255;
// This donneeProtegee value presents the code and then reads both situation files; 0 reads only
// the AMO directory.
constexpr uint16_t kDonneeProtegeeAvecCode = 1;
// These bits of LectureInfoCarte's result carry the PIN state; they are masked off so that the
// state is not taken as an error.
constexpr uint16_t kPinStateBits = 0x0300;
// This many bytes are asked of the card identity file; the answer buffer adds two for SW1 SW2.
constexpr size_t kTailleIdCarteLue = 32;

// A0 A4 00 00 02 3F 00 sent again after a power-on through the reader's own module when
// the card did not answer (taken out and put back).
CodeRetourBrimsel SelectionMFAvecRemiseSousTension(uint16_t num_lect)
{
    const uint8_t selection[] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
    uint8_t sw[2] = {};
    uint16_t longueurSw = sizeof sw;
    CodeRetourBrimsel resultat = L_Entrant(num_lect, selection, sizeof selection, sw, &longueurSw);
    // Only a failed exchange, not a refused status, leads to a power-on and one retry.
    if (resultat != BRIM_OK) {
        // The reader's own module powers the card on; a reader whose kind has no module counts as
        // not initialised.
        const ModuleLecteur* module = ModuleDuType(TypeDuLecteur(num_lect));
        if (module == nullptr) return BRIM_ERR_NON_INITIALISE;
        uint8_t atr[kAtrMax] = {};
        uint16_t longueurAtr = sizeof atr;
        resultat = module->On(num_lect, atr, &longueurAtr);
        if (resultat != BRIM_OK) return resultat;
        // The SW length is given its full size again before the second exchange.
        longueurSw = sizeof sw;
        resultat = L_Entrant(num_lect, selection, sizeof selection, sw, &longueurSw);
        if (resultat != BRIM_OK) return resultat;
    }
    // The status words of whichever exchange succeeded are the ones judged.
    return JugeEtatA0(num_lect, sw[0], sw[1], nullptr);
}

// Reads the serial number of the card now in the reader; `autreCarte` when it differs
// from the kept one.
CodeRetourBrimsel ControleNumeroSerie(uint16_t num_lect, bool* autreCarte)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Controle du num\xE9ro de s\xE9rie");
    // After the MF selection, which may power the card on again, the identity file is selected and
    // read with a single A0 B0 command for 32 bytes.
    CodeRetourBrimsel resultat = SelectionMFAvecRemiseSousTension(num_lect);
    uint8_t longueur = 0;
    if (resultat == BRIM_OK) resultat = SelectionFichierA0(num_lect, FID_EF_ID_CARTE, &longueur);
    if (resultat != BRIM_OK) return resultat;
    const uint8_t lecture[5] = {0xA0, 0xB0, 0x00, 0x00, kTailleIdCarteLue};
    uint8_t reponse[kTailleIdCarteLue + 2] = {};
    uint16_t lus = sizeof reponse;
    resultat = L_Sortant(num_lect, lecture, reponse, &lus);
    if (resultat != BRIM_OK) return resultat;
    // SW1 SW2 are the last two bytes received, so fewer than two bytes cannot be judged.
    if (lus < 2) return BRIM_ERR_LONGUEUR_REPONSE;
    resultat = JugeEtatA0(num_lect, reponse[lus - 2], reponse[lus - 1], nullptr);
    if (resultat != BRIM_OK) return resultat;
    const uint8_t chemin[] = {0xE3, 0x81, 0};
    const uint8_t* valeur = nullptr;
    uint16_t taille = 0;
    // The serial number is the value of tag 81 inside template E3. At least 5 bytes are needed,
    // because bytes 0, 2, 3 and 4 are used.
    if (TlvFindPath(reponse, static_cast<uint16_t>(lus - 2), chemin, &valeur, &taille, 1) != 0 || taille < 5)
        return BRIM_ERR_FORMAT_TLV;
    // Byte 1 is skipped. The four other bytes go through Bcd4ToInt and are written big-endian,
    // then compared with the four bytes kept for the reader.
    const uint8_t bcd[4] = {valeur[0], valeur[2], valeur[3], valeur[4]};
    uint8_t numero[4];
    WriteU32Be(Bcd4ToInt(bcd), numero);
    *autreCarte = std::memcmp(numero, OctetsNumeroSerieCps(num_lect), 4) != 0;
    return BRIM_OK;
}

// The card moved since the cache load without being another card: its update file says
// whether the kept data are still the card's (a new second update date asks for a
// reload).
CodeRetourBrimsel ChargementActua(uint16_t num_lect, const SessionCps& session, uint8_t* etat)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, ">Chargement EF_Actua");
    uint8_t longueur = 0;
    CodeRetourBrimsel resultat = SelectionFichierA0(num_lect, FID_EF_ACTUA, &longueur);
    // A card without an update file is not an error; the cache state is then left as it was.
    if (resultat == BRIM_ERR_ME1ME2 && MotEtatLecteur(num_lect) == SW_FICHIER_ABSENT) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "ID_NR non trouv\xE9");
        resultat = BRIM_OK;
    } else if (resultat == BRIM_OK) {
        const uint8_t* contenu = nullptr;
        uint16_t lus = 0;
        uint32_t seconde = 0;
        resultat = LireFichierSelectionne(num_lect, longueur, &contenu, &lus);
        // A valid state becomes "to load" only when the second date (tag 0x82) can be read and
        // differs from the one kept at loading. A state already marked as another card stays as it
        // is.
        if (resultat == BRIM_OK && DateActua(contenu, lus, 0x82, &seconde) == BRIM_OK &&
            seconde != session.valeurActua && *etat == kEtatCacheValide)
            *etat = kEtatCacheACharger;
    }
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "<Chargement EF_Actuab ret= 0x%04hx, ctrl:%d", resultat, *etat);
    return resultat;
}

} // namespace

CodeRetourBrimsel ChargementCacheCps(uint16_t num_lect, uint16_t donneeProtegee, uint16_t longueurCode,
                                     const uint8_t* code)
{
    SessionCps* session = SessionCpsDuLecteur(num_lect);
    if (session == nullptr) return BRIM_ERR_NON_INITIALISE;
    // The flag stays set for the whole loading and is cleared before returning on every path past
    // the session check.
    session->chargementEnCours = 1;

    InfoCarte info{};
    IdentPS ident{};
    // The PIN state read here predates the presentation below: a wrong code recorded on
    // the card must not stop the loading once the right one is presented.
    CodeRetourBrimsel resultat = static_cast<CodeRetourBrimsel>(LectureInfoCarte(num_lect, &info) & ~kPinStateBits);
    // The identity is read only when the card information was read without error, but the code is
    // presented in either case.
    if (resultat == BRIM_OK) resultat = LectureIdentPS(num_lect, &ident);

    CodeRetourBrimsel resultatCode = BRIM_OK;
    uint16_t motEtatCode = 0;
    if (donneeProtegee == kDonneeProtegeeAvecCode) {
        resultatCode = CodeCps(num_lect, 1, longueurCode, code);
        motEtatCode = MotEtatLecteur(num_lect);
    }

    if (resultat == BRIM_OK) {
        // Without a code, or when the code was refused, only the AMO directory is read. With an
        // accepted code, both situation files are read, and the arrays they return are freed at
        // once without being kept.
        if (resultatCode != BRIM_OK || donneeProtegee == 0) {
            resultat = LectureEFDirAmo(num_lect);
        } else {
            uint16_t nombre = 0;
            SitExe* exe = nullptr;
            resultat = LectureSitExe(num_lect, &nombre, &exe);
            std::free(exe);
            if (resultat == BRIM_OK) {
                SitFact* fact = nullptr;
                resultat = LectureSitFact(num_lect, &nombre, &fact);
                std::free(fact);
            }
        }
    }

    if (resultat == BRIM_OK) {
        uint8_t etat = 0;
        uint16_t compteur = 0;
        const CodeRetourBrimsel lecture = L_CompteurEtat(num_lect, &etat, &compteur);
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "usRet L_CompteurEtat = 0x%04hx, ucEtat: %d, CptEtat : %d",
                     lecture, etat, compteur);
        // ControleCacheCps later compares this counter with the current one to tell whether the
        // card moved since loading.
        if (lecture == BRIM_OK) session->compteurChargement = compteur;
    }

    session->chargementEnCours = 0;
    if (resultat == BRIM_OK) {
        session->cacheCharge = 1;
    } else {
        session->cacheCharge = 0;
        // A failed load clears the cache flags, so the next ControleCacheCps asks for a load.
        EffaceDrapeauxCache(num_lect);
    }
    if (resultat != BRIM_OK) return resultat;
    // The refusal of the code is what C_Me1Me2 reports, not the reads that followed it.
    if (resultatCode != BRIM_OK) GardeMotEtatLecteur(num_lect, motEtatCode);
    // A refused code is still reported, even though the cache was loaded.
    return resultatCode;
}

CodeRetourBrimsel ControleCacheCps(uint16_t num_lect, uint8_t* etat)
{
    SessionCps* session = SessionCpsDuLecteur(num_lect);
    DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    if (session == nullptr || lecteur == nullptr) return BRIM_ERR_NON_INITIALISE;
    *etat = kEtatCacheValide;
    CodeRetourBrimsel resultat = BRIM_OK;
    // The cache counts as unloaded unless a load completed and both the update file and the serial
    // number were read.
    if (!session->cacheCharge || !DrapeauCache(num_lect, CACHE_ACTUA_LU) ||
        !DrapeauCache(num_lect, CACHE_NUM_SERIE_LU)) {
        *etat = kEtatCacheACharger;
    } else {
        bool autreCarte = false;
        resultat = ControleNumeroSerie(num_lect, &autreCarte);
        // Another card sets state 2, but the counter check still runs; ChargementActua leaves a
        // state that is not valid alone.
        if (resultat == BRIM_OK && autreCarte) *etat = kEtatCacheAutreCarte;
        if (resultat == BRIM_OK) {
            uint8_t etatCarte = 0;
            uint16_t compteur = 0;
            resultat = L_CompteurEtat(num_lect, &etatCarte, &compteur);
            // The update file is read only when the state counter differs from the one kept at
            // loading.
            if (resultat == BRIM_OK && compteur != session->compteurChargement)
                resultat = ChargementActua(num_lect, *session, etat);
        }
        // Any failure ends the session, erases the card start data and the cache flags, and
        // reports state 255.
        if (resultat != BRIM_OK) {
            session->sessionDemarree = 0;
            EffaceDebutCarteCps(num_lect);
            EffaceDrapeauxCache(num_lect);
            *etat = kEtatCacheErreur;
            // The card changed under us: C_Mst must recognise it again.
            if (resultat == BRIM_ERR_ECHANGE) lecteur->compteurReconnaissance = 0xFFFF;
        }
    }
    // Every state other than valid clears the kept CPS cache, including after an error.
    if (*etat != kEtatCacheValide) RazCacheCps(num_lect);
    return resultat;
}

CodeRetourBrimsel ControleAccessCps(uint16_t num_lect, uint8_t* acces)
{
    *acces = 1;
    uint8_t longueur = 0;
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "SELECT ID_MF");
    CodeRetourBrimsel resultat = SelectionFichierA0(num_lect, FID_MF, &longueur);
    if (resultat != BRIM_OK) return resultat;
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "SELECT EF_PS_SIT0");
    resultat = SelectionFichierA0(num_lect, FID_EF_PS_SIT0, &longueur);
    if (resultat != BRIM_OK) return resultat;
    resultat = LectureEnteteFichier(num_lect, longueur);
    if (resultat != BRIM_OK) return resultat;
    uint8_t contenu[kTailleTamponTravail];
    uint16_t lus = 0;
    // The read length is the file size from the header just read, with the local buffer's size
    // passed alongside.
    resultat = LectureFichierCps(num_lect, 0, TailleFichierEntete(DernierEnteteCps()), contenu, sizeof contenu, &lus);
    if (resultat != BRIM_OK) return resultat;
    *acces = 0;
    return BRIM_OK;
}

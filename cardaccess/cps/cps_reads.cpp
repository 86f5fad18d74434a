// The card-information and identity reads of the CPS, from the kept records when the
// cache holds them.
#include <cstddef>
#include <cstring>

#include "cardaccess/cps/cps_card_link.h"
#include "cardaccess/cps/cps_command_set.h"
#include "cardaccess/cps/cps_files.h"
#include "cardaccess/cps/cps_record_parsers.h"
#include "cardaccess/cps/cps_selection.h"
#include "cardaccess/cps/cps_session.h"
#include "cardaccess/cps/cps_update_file.h"
#include "util/bcd_hex.h"

namespace {

// Longest update-date value DateActua accepts; a longer one is a format error, though only its
// first 4 bytes are converted.
constexpr uint16_t kFichierActuaMax = 7;

// Only the low byte decides failure: a code such as 0x0100 counts as success, while 0x01A0 does
// not.
bool Echec(CodeRetourBrimsel resultat)
{
    return (resultat & 0xFF) != 0;
}

// Copies bytes [debut, fin) of `source` to the same offsets of `destination` and leaves the rest
// of the caller's record as it was; fin must not be below debut nor past the record's size.
template <typename Record>
void CopiePlage(Record* destination, const Record& source, size_t debut, size_t fin)
{
    std::memcpy(reinterpret_cast<uint8_t*>(destination) + debut, reinterpret_cast<const uint8_t*>(&source) + debut,
                fin - debut);
}

// Fills the update-date part of `info` from the session record, first reading and parsing the
// update file when the cache does not hold it. The session record and valeurActua change only when
// both dates and the parse succeed.
CodeRetourBrimsel PartieActua(uint16_t num_lect, SessionCps& session, InfoCarte* info)
{
    if (!DrapeauCache(num_lect, CACHE_ACTUA_LU)) {
        uint8_t longueur = 0;
        CodeRetourBrimsel resultat = SelectionFichierA0(num_lect, FID_EF_ACTUA, &longueur);
        if (resultat != BRIM_OK) {
            // Any failure other than the card's file-absent status is returned as is; a missing
            // file is a success that leaves the caller's update fields untouched, because the copy
            // below is skipped.
            if (resultat != BRIM_ERR_ME1ME2 || MotEtatLecteur(num_lect) != SW_FICHIER_ABSENT) return resultat;
            // No update file on this card: nothing to copy.
            if (session.chargementEnCours) PoseDrapeauCache(num_lect, CACHE_ACTUA_LU, true);
            return BRIM_OK;
        }
        const uint8_t* contenu = nullptr;
        uint16_t lus = 0;
        resultat = LireFichierSelectionne(num_lect, longueur, &contenu, &lus);
        if (resultat != BRIM_OK) return resultat;
        // An empty file, or one whose first byte is 0, is a data error here, although LectureActua
        // alone would accept it.
        if (lus == 0 || contenu[0] == 0) return BRIM_ERR_DONNEES_CPS;
        uint32_t premiere = 0, seconde = 0;
        resultat = DateActua(contenu, lus, 0x81, &premiere);
        if (resultat == BRIM_OK) resultat = DateActua(contenu, lus, 0x82, &seconde);
        if (resultat != BRIM_OK) return resultat;
        // The second date may not precede the first: with first 7 and second 5 the file is
        // rejected before anything is parsed.
        if (seconde < premiere) return BRIM_ERR_DONNEES_CPS;
        resultat = LectureActua(contenu, lus, &session.infoCarte);
        if (resultat != BRIM_OK) return resultat;
        session.valeurActua = seconde;
        // The flag is set only while a cache load runs, so outside a load each call reads the card
        // again.
        if (session.chargementEnCours) PoseDrapeauCache(num_lect, CACHE_ACTUA_LU, true);
    }
    // From premiereMiseAJour to the end of InfoCarte, where PartieIdCarte's copy stops.
    CopiePlage(info, session.infoCarte, offsetof(InfoCarte, premiereMiseAJour), sizeof(InfoCarte));
    return BRIM_OK;
}

// Reads the file `fid` and hands it to `lecture`, unless the cache already holds its
// records; a cache load in progress then marks them held.
template <typename Lecture>
CodeRetourBrimsel LectureHorsCache(uint16_t num_lect, const SessionCps& session, DrapeauCacheCps drapeau, uint16_t fid,
                                   Lecture lecture)
{
    if (DrapeauCache(num_lect, drapeau)) return BRIM_OK;
    const uint8_t* contenu = nullptr;
    uint16_t lus = 0;
    CodeRetourBrimsel resultat = LireFichierCps(num_lect, {fid, FID_AUCUN, FID_AUCUN}, &contenu, &lus);
    if (resultat != BRIM_OK) return resultat;
    resultat = lecture(contenu, lus);
    if (resultat != BRIM_OK) return resultat;
    // Set only after `lecture` succeeded; a failed parse leaves the flag clear, so the next call
    // reads the file again.
    if (session.chargementEnCours) PoseDrapeauCache(num_lect, drapeau, true);
    return BRIM_OK;
}

// Requires item 84 of the E3 template to be 4 bytes before parsing, keeps the serial number with
// the reader only when the whole record parsed, and copies the card-identity range into `info`.
CodeRetourBrimsel PartieIdCarte(uint16_t num_lect, SessionCps& session, InfoCarte* info)
{
    const CodeRetourBrimsel resultat =
        LectureHorsCache(num_lect, session, CACHE_ID_CARTE_LU, FID_EF_ID_CARTE,
                         [&](const uint8_t* contenu, uint16_t lus) -> CodeRetourBrimsel {
                             const uint8_t* valeur = nullptr;
                             uint16_t taille = 0;
                             if (ValeurDansModele(contenu, lus, 0xE3, 0x84, &valeur, &taille) != BRIM_OK || taille != 4)
                                 return BRIM_ERR_FORMAT_TLV;
                             uint32_t numeroSerie = 0;
                             const CodeRetourBrimsel lecture =
                                 LectureIdCarte(contenu, lus, &session.infoCarte, &numeroSerie);
                             if (lecture == BRIM_OK) GardeNumeroSerieCps(num_lect, numeroSerie);
                             return lecture;
                         });
    if (resultat != BRIM_OK) return resultat;
    // Stops at premiereMiseAJour, so with PartieActua's copy the range from donneeE380 to the end
    // is covered once.
    CopiePlage(info, session.infoCarte, offsetof(InfoCarte, donneeE380), offsetof(InfoCarte, premiereMiseAJour));
    return BRIM_OK;
}

// A file without a 2-byte card type is rejected before parsing; the copy ends where the name part
// begins.
CodeRetourBrimsel PartieNationale(uint16_t num_lect, SessionCps& session, IdentPS* ident)
{
    const CodeRetourBrimsel resultat = LectureHorsCache(num_lect, session, CACHE_PS_ID_NAT_LU, FID_EF_PS_ID_NAT,
                                                        [&](const uint8_t* contenu, uint16_t lus) -> CodeRetourBrimsel {
                                                            const uint8_t* valeur = nullptr;
                                                            const CodeRetourBrimsel type =
                                                                ValeurTypeCarte(contenu, lus, &valeur);
                                                            if (type != BRIM_OK) return type;
                                                            return LecturePsIdNat(contenu, lus, &session.identPS);
                                                        });
    if (resultat != BRIM_OK) return resultat;
    CopiePlage(ident, session.identPS, 0, offsetof(IdentPS, donneeE480));
    return BRIM_OK;
}

CodeRetourBrimsel PartieNom(uint16_t num_lect, SessionCps& session, IdentPS* ident)
{
    const CodeRetourBrimsel resultat =
        LectureHorsCache(num_lect, session, CACHE_NOM_PS_LU, FID_EF_NOM_PS, [&](const uint8_t* contenu, uint16_t lus) {
            return LectureNomPs(contenu, lus, &session.identPS);
        });
    if (resultat != BRIM_OK) return resultat;
    // From donneeE480 to the end, the part LectureNomPs clears and fills.
    CopiePlage(ident, session.identPS, offsetof(IdentPS, donneeE480), sizeof(IdentPS));
    return BRIM_OK;
}

} // namespace

// Takes item `item` of the EC template: a value over 7 bytes is a format error, an empty one a
// data error. Only the first 4 bytes are converted, a shorter value padded with zeros on the
// right, so 12 34 becomes 12 34 00 00.
CodeRetourBrimsel DateActua(const uint8_t* contenu, uint16_t lus, uint8_t item, uint32_t* date)
{
    const uint8_t* valeur = nullptr;
    uint16_t taille = 0;
    if (ValeurDansModele(contenu, lus, 0xEC, item, &valeur, &taille) != BRIM_OK || taille > kFichierActuaMax)
        return BRIM_ERR_FORMAT_TLV;
    if (taille == 0) return BRIM_ERR_DONNEES_CPS;
    uint8_t bcd[4] = {};
    std::memcpy(bcd, valeur, taille < 4 ? taille : 4);
    *date = Bcd4ToInt(bcd);
    return BRIM_OK;
}

CodeRetourBrimsel LectureInfoCarte(uint16_t num_lect, InfoCarte* info)
{
    SessionCps* session = SessionCpsDuLecteur(num_lect);
    if (session == nullptr) return BRIM_ERR_NON_INITIALISE;
    CodeRetourBrimsel resultat = BRIM_OK;
    const bool enCache = DrapeauCache(num_lect, CACHE_ETAT_CODE_LU) && DrapeauCache(num_lect, CACHE_ACTUA_LU) &&
                         DrapeauCache(num_lect, CACHE_ID_CARTE_LU);
    // The master file is probed only when no load runs and the three flags are not all set; if it
    // cannot be selected, `resultat` keeps that selection's code and the parts below are skipped.
    if (session->chargementEnCours || enCache || MasterFileAccessible(num_lect, &resultat))
        resultat = EtatCodeCps(num_lect);
    if (!Echec(resultat)) {
        // The update part comes first; when it fails the identity part is not read.
        CodeRetourBrimsel partie = PartieActua(num_lect, *session, info);
        if (!Echec(partie)) partie = PartieIdCarte(num_lect, *session, info);
        // Any failing part clears all three flags, the PIN state's included, so the next call
        // reads everything again.
        if (Echec(partie)) {
            resultat = partie;
            PoseDrapeauCache(num_lect, CACHE_ETAT_CODE_LU, false);
            PoseDrapeauCache(num_lect, CACHE_ACTUA_LU, false);
            PoseDrapeauCache(num_lect, CACHE_ID_CARTE_LU, false);
        }
    }
    // The issuer and application texts are copied whatever the result.
    std::memcpy(info->idEmetteur, TexteIdEmetteurCps(num_lect), sizeof info->idEmetteur);
    std::memcpy(info->idApplication, TexteIdApplicationCps(num_lect), sizeof info->idApplication);
    // The insurance directory is read, and its code returned, only on success outside a cache
    // load.
    if (Echec(resultat) || session->chargementEnCours) return resultat;
    return LectureEFDirAmo(num_lect);
}

CodeRetourBrimsel LectureIdentPS(uint16_t num_lect, IdentPS* ident)
{
    SessionCps* session = SessionCpsDuLecteur(num_lect);
    if (session == nullptr) return BRIM_ERR_NON_INITIALISE;
    // Zeroed first, so an early failure returns an empty identity; a failing part also clears both
    // flags.
    std::memset(ident, 0, sizeof *ident);
    CodeRetourBrimsel resultat = BRIM_OK;
    const bool enCache = DrapeauCache(num_lect, CACHE_PS_ID_NAT_LU) && DrapeauCache(num_lect, CACHE_NOM_PS_LU);
    if (!(session->chargementEnCours || enCache || MasterFileAccessible(num_lect, &resultat))) return resultat;
    resultat = PartieNationale(num_lect, *session, ident);
    if (resultat == BRIM_OK) resultat = PartieNom(num_lect, *session, ident);
    if (resultat != BRIM_OK) {
        PoseDrapeauCache(num_lect, CACHE_PS_ID_NAT_LU, false);
        PoseDrapeauCache(num_lect, CACHE_NOM_PS_LU, false);
    }
    return resultat;
}

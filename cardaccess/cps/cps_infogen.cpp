// General card information, card type and the insurance directory of the CPS.
#include <cstdlib>
#include <cstring>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/cps/cps_card_link.h"
#include "cardaccess/cps/cps_command_set.h"
#include "cardaccess/cps/cps_files.h"
#include "cardaccess/cps/cps_record_parsers.h"
#include "cardaccess/cps/cps_selection.h"
#include "cardaccess/cps/cps_session.h"
#include "platform/clock.h"
#include "trace/category.h"
#include "util/bcd_hex.h"
#include "util/ber_tlv.h"

namespace {

struct TypeParTexte {
    const char* texte;
    uint16_t type;
};
// Maps the two hex digits of the type byte to the card type. strncmp over 3 bytes also compares
// the terminating zero, so only an exact two-character text matches.
constexpr TypeParTexte kTypesCarte[] = {{"00", 8}, {"01", 9}, {"02", 10}, {"03", 12}};
constexpr uint16_t TYPE_CARTE_INCONNU = 255;

// A status text of exactly "80" marks a test card.
constexpr char kStatutCarteTest[] = "80";
// Compared with its terminating zero, so the directory text must be exactly these 10 digits.
constexpr char kIdAmoAttendu[] = "A000000022";
constexpr char kDebutIdApplicationAmo[] = "000";
constexpr uint16_t kTailleAidAmo = 8;

uint16_t TypeDepuisTexte(const char* texte, bool* connu)
{
    for (const TypeParTexte& cas : kTypesCarte)
        if (std::strncmp(texte, cas.texte, 3) == 0) {
            *connu = true;
            return cas.type;
        }
    *connu = false;
    return TYPE_CARTE_INCONNU;
}

uint32_t AujourdhuiDecimal()
{
    const platform::LocalDate jour = platform::Today();
    // year*10000 + month*100 + day, so a later day gives a larger number, comparable with the
    // end-of-validity digits.
    return static_cast<uint32_t>(jour.year * 10000 + jour.month * 100 + jour.day);
}

void EcritU32(uint8_t* infoGen, uint32_t valeur)
{
    // Host byte order into bytes 0-3.
    std::memcpy(infoGen + kInfoGenDrapeaux, &valeur, sizeof valeur);
}

// The insurance application identifier: A0 00 00 00 22, byte 5 free, 00 and below 10.
bool EstAidAmo(const uint8_t* aid)
{
    // Byte 5 is not checked; byte 7 must have a zero high nibble.
    return aid[0] == 0xA0 && aid[1] == 0 && aid[2] == 0 && aid[3] == 0 && aid[4] == 0x22 && aid[6] == 0 &&
           aid[7] < 0x10;
}

} // namespace

CodeRetourBrimsel LectureEFDirAmo(uint16_t num_lect)
{
    SessionCps* session = SessionCpsDuLecteur(num_lect);
    if (session == nullptr) return BRIM_ERR_NON_INITIALISE;
    uint8_t longueur = 0;
    CodeRetourBrimsel resultat = BRIM_OK;
    // MF is not reselected while the cache is being loaded.
    if (!session->chargementEnCours) resultat = SelectionFichierA0(num_lect, FID_MF, &longueur);
    // With the directory already read, nothing is read again; unless the situations were read or
    // the MF selection failed, the insurance DF and EF_DIR are selected again.
    if (DrapeauCache(num_lect, CACHE_DIR_AMO_LU)) {
        if (DrapeauCache(num_lect, CACHE_SIT_FACT_LUES) || resultat != BRIM_OK) return resultat;
        return SelectionFichiers(num_lect, FID_DF_AMO, FID_EF_DIR, FID_AUCUN, &longueur);
    }
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Lecture EFDirAMO");
    if (resultat != BRIM_OK) return resultat;
    const uint8_t* contenu = nullptr;
    uint16_t lus = 0;
    LectureFichier options;
    options.tailleSurOctetBas = true;
    // The directory's size is taken from the header's low byte only.
    resultat = LireFichierCps(num_lect, {FID_DF_AMO, FID_EF_DIR, FID_AUCUN}, &contenu, &lus, options);
    if (resultat != BRIM_OK) return resultat;
    const uint8_t* aid = nullptr;
    uint16_t taille = 0;
    const uint8_t chemin[] = {0x79, 0x4F, 0};
    // Tag 79 then tag 4F; any value other than exactly 8 bytes is a format error.
    if (TlvFindPath(contenu, lus, chemin, &aid, &taille, 1) != 0 || taille != kTailleAidAmo) return BRIM_ERR_FORMAT_TLV;
    // The read flag stays unset on this warning, so the next call reads the directory again.
    if (!EstAidAmo(aid)) return BRIM_AVERT_INFOGEN;
    PoseDrapeauCache(num_lect, CACHE_DIR_AMO_LU, true);
    // 10 hex digits of bytes 0-4, then 4 of bytes 6-7 at kOffsetTexteDirAmoSuite; byte 5 is
    // skipped, as in EstAidAmo.
    BytesToHex(aid, session->textesDirAmo.data(), 5);
    BytesToHex(aid + 6, session->textesDirAmo.data() + kOffsetTexteDirAmoSuite, 2);
    return BRIM_OK;
}

CodeRetourBrimsel InfoGenCps(uint16_t num_lect, uint8_t infoGen[kTailleInfoGen])
{
    SessionCps* session = SessionCpsDuLecteur(num_lect);
    if (session == nullptr) return BRIM_ERR_NON_INITIALISE;
    CodeRetourBrimsel erreur = BRIM_OK;
    uint16_t avertissements = 0;
    uint32_t drapeaux = 0;
    const uint8_t* contenu = nullptr;
    uint16_t lus = 0;
    uint8_t longueur = 0;

    // With the cache loaded the identification file is not read; the kept record answers.
    if (!session->cacheCharge) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "lecture ID_EFID_CARTE");
        erreur = LireFichierCps(num_lect, {FID_EF_ID_CARTE, FID_AUCUN, FID_AUCUN}, &contenu, &lus);
        uint32_t numeroSerie = 0;
        if (erreur == BRIM_OK) erreur = LectureIdCarte(contenu, lus, &session->infoCarte, &numeroSerie);
        if (erreur == BRIM_OK) {
            GardeNumeroSerieCps(num_lect, numeroSerie);
            PoseDrapeauCache(num_lect, CACHE_ID_CARTE_LU, true);
        }
    }
    // Copied even when the read failed, from the kept record, or as zeros without one.
    std::memcpy(infoGen + kInfoGenTexteSerie, TexteNumeroSerieCps(num_lect), 21);
    std::memcpy(infoGen + kInfoGenNumeroSerie, OctetsNumeroSerieCps(num_lect), 4);

    if (erreur == BRIM_OK) {
        const char* statut = session->infoCarte.statutCarte;
        // A 3-byte compare, so only exactly "80" is a test card; that sets a warning bit, not a
        // flag, and any other status not starting with '0' marks the card inactive.
        if (std::strncmp(statut, kStatutCarteTest, sizeof kStatutCarteTest) == 0)
            avertissements |= BRIM_AVERT_MARQUE_APPLI;
        else if (statut[0] != '0')
            drapeaux |= INFOGEN_CPS_CARTE_INACTIVE;
        std::memcpy(infoGen + kInfoGenFinValidite, session->infoCarte.finValidite,
                    sizeof session->infoCarte.finValidite);
        // The end of validity counts as passed on its own day.
        if (std::strtoul(session->infoCarte.finValidite, nullptr, 10) <= AujourdhuiDecimal())
            TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "carte PS Perime");
    }

    // Reset first, so a failed PIN-file read leaves the state at 0; that failure is not reported.
    session->etatCode = 0;
    if (erreur == BRIM_OK) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "lecture ID_EFCHV1");
        if (SelectionAvecRetourMF(num_lect, FID_EF_CHV1, &longueur) == BRIM_OK &&
            LectureEnteteFichier(num_lect, longueur) == BRIM_OK)
            session->etatCode = EtatCodeEntete();
        // The PIN state (0x0100 to 0x0300) goes into the warning bits of the result.
        avertissements |= session->etatCode;
    }

    bool identiteLue = true;
    if (!session->cacheCharge && erreur == BRIM_OK) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "lecture ID_EFPS_ID_NAT");
        LectureFichier options;
        options.retourMF = true;
        const CodeRetourBrimsel lecture =
            LireFichierCps(num_lect, {FID_EF_PS_ID_NAT, FID_AUCUN, FID_AUCUN}, &contenu, &lus, options);
        // Any read failure becomes 144, and the card type is then not written.
        if (lecture != BRIM_OK) {
            erreur = BRIM_ERR_FICHIER_INVALIDE;
            identiteLue = false;
        } else {
            erreur = LecturePsIdNat(contenu, lus, &session->identPS);
            PoseDrapeauCache(num_lect, CACHE_PS_ID_NAT_LU, true);
        }
    }
    // Stays true when the file was not read (cache loaded or an earlier error), so the type then
    // comes from the kept identity.
    if (identiteLue) {
        bool connu = false;
        const uint16_t type = TypeDepuisTexte(session->identPS.typeCarte, &connu);
        // Host byte order, like the flags.
        std::memcpy(infoGen + kInfoGenTypeCarte, &type, sizeof type);
        if (!connu) drapeaux |= INFOGEN_CPS_TYPE_INCONNU;
    }

    if (!session->cacheCharge && erreur == BRIM_OK) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "lecture ID_EFACTUA");
        const CodeRetourBrimsel lecture =
            LireFichierCps(num_lect, {FID_EF_ACTUA, FID_AUCUN, FID_AUCUN}, &contenu, &lus);
        // A card without an update file is read as the card-information read takes it.
        if (lecture != BRIM_OK && !(lecture == BRIM_ERR_ME1ME2 && MotEtatLecteur(num_lect) == SW_FICHIER_ABSENT))
            erreur = lecture;
    }

    if (erreur == BRIM_OK) {
        // Only the low byte counts: the 0x1000 warning for an unexpected identifier gives 0x1000 &
        // 0xFF = 0, so it shows only as a flag below.
        if (!DrapeauCache(num_lect, CACHE_DIR_AMO_LU) && (LectureEFDirAmo(num_lect) & 0xFF) != 0)
            erreur = BRIM_ERR_DONNEES_CPS;
        // MF is reselected in every case; a failure is only traced.
        if (SelectionFichierA0(num_lect, FID_MF, &longueur) != BRIM_OK)
            TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "impossible de reselectionner le fichier MF");
        const char* textes = session->textesDirAmo.data();
        if (std::strncmp(textes, kIdAmoAttendu, sizeof kIdAmoAttendu) != 0) drapeaux |= INFOGEN_CPS_DIR_AMO_INATTENDU;
        // The application text must start with "000", i.e. byte 6 is 00 and byte 7 is below 0x10.
        for (size_t i = 0; i < 3; ++i)
            if (textes[kOffsetTexteDirAmoSuite + i] != kDebutIdApplicationAmo[i])
                drapeaux |= INFOGEN_CPS_DIR_AMO_INATTENDU;
    }

    EcritU32(infoGen, drapeaux);
    if (drapeaux != 0) avertissements |= BRIM_AVERT_INFOGEN;
    // Error and warnings share the result: 0 with a PIN state of 0x0200 and a flag set gives
    // 0x1200.
    return static_cast<CodeRetourBrimsel>(erreur | avertissements);
}

CodeRetourBrimsel TypeCarteCps(uint16_t num_lect, uint16_t* typeCarte)
{
    *typeCarte = TYPE_CARTE_INCONNU;
    SessionCps* session = SessionCpsDuLecteur(num_lect);
    if (session == nullptr) return BRIM_ERR_NON_INITIALISE;
    bool connu = false;
    // Once the identity file has been read, the kept record answers without reaching the card.
    if (DrapeauCache(num_lect, CACHE_PS_ID_NAT_LU)) {
        *typeCarte = TypeDepuisTexte(session->identPS.typeCarte, &connu);
        return BRIM_OK;
    }
    const uint8_t* contenu = nullptr;
    uint16_t lus = 0;
    CodeRetourBrimsel resultat = LireFichierCps(num_lect, {FID_EF_PS_ID_NAT, FID_AUCUN, FID_AUCUN}, &contenu, &lus);
    if (resultat != BRIM_OK) return resultat;
    const uint8_t* valeur = nullptr;
    resultat = ValeurTypeCarte(contenu, lus, &valeur);
    if (resultat != BRIM_OK) return resultat;
    char texte[3];
    // One byte gives two hex digits: 0x02 gives "02", which is type 10.
    BytesToHex(valeur, texte, 1);
    *typeCarte = TypeDepuisTexte(texte, &connu);
    return BRIM_OK;
}

/*
 * Selects CPS files with a fallback through the master file and maps the last fetched file header
 * to a PIN state. The selections judge the reader's last status word, and EtatCodeEntete reads
 * whatever header DernierEnteteCps holds, so it must follow the fetch of the PIN file's header.
 */
#include "cardaccess/cps/cps_selection.h"

#include "cardaccess/cps/cps_files.h"

namespace {

struct EssaisRestants {
    uint8_t essais;
    uint16_t etat;
};
constexpr EssaisRestants kEtatsCode[] = {{2, 0x0100}, {1, 0x0200}, {0, 0x0300}};
// Header byte holding the tries left; a header of 14 bytes or fewer gives state 0.
constexpr uint16_t kOctetEssaisRestants = 14;

} // namespace

CodeRetourBrimsel SelectionAvecRetourMF(uint16_t num_lect, uint16_t fid, uint8_t* longueur)
{
    CodeRetourBrimsel resultat = SelectionFichierA0(num_lect, fid, longueur);
    // Only the file-absent status leads to the retry from the master file.
    if (resultat != BRIM_ERR_ME1ME2 || MotEtatLecteur(num_lect) != SW_FICHIER_ABSENT) return resultat;
    resultat = SelectionFichiers(num_lect, FID_MF, fid, FID_AUCUN, longueur);
    if (resultat != BRIM_OK) return resultat;
    return MotEtatLecteur(num_lect) == SW_REPONSE_EN_ATTENTE_ENTETE ? BRIM_OK : BRIM_ERR_ME1ME2;
}

uint16_t EtatCodeEntete()
{
    const EnteteFichierCps& entete = DernierEnteteCps();
    if (entete.longueur <= kOctetEssaisRestants) return 0;
    for (const EssaisRestants& cas : kEtatsCode)
        if (entete.octets[kOctetEssaisRestants] == cas.essais) return cas.etat;
    return 0;
}

bool MasterFileAccessible(uint16_t num_lect, CodeRetourBrimsel* echec)
{
    uint8_t longueur = 0;
    *echec = SelectionFichierA0(num_lect, FID_MF, &longueur);
    return *echec == BRIM_OK || MotEtatLecteur(num_lect) == SW_REPONSE_EN_ATTENTE_ENTETE;
}

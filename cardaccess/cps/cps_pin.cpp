// PIN presentation and the PIN state of the CPS.
#include <cstring>

#include "cardaccess/cps/cps_command_set.h"
#include "cardaccess/cps/cps_files.h"
#include "cardaccess/cps/cps_selection.h"
#include "cardaccess/cps/cps_session.h"

namespace {

// Only the holder code is accepted: type 1, 4 bytes, sent with P2 01 and padded to 8 bytes with
// FF.
constexpr uint8_t kTypeCodePorteur = 1;
constexpr uint16_t kLongueurCodePorteur = 4;
constexpr uint8_t kP2CodePorteur = 0x01;
constexpr uint8_t kBourrageCode = 0xFF;

} // namespace

CodeRetourBrimsel EtatCodeCps(uint16_t num_lect)
{
    SessionCps* session = SessionCpsDuLecteur(num_lect);
    if (session == nullptr) return BRIM_ERR_NON_INITIALISE;
    CodeRetourBrimsel resultat = BRIM_OK;
    if (!DrapeauCache(num_lect, CACHE_ETAT_CODE_LU)) {
        session->etatCode = 0;
        uint8_t longueur = 0;
        resultat = SelectionAvecRetourMF(num_lect, FID_EF_CHV1, &longueur);
        if (resultat != BRIM_OK) return resultat;
        resultat = LectureEnteteFichier(num_lect, longueur);
        if (resultat != BRIM_OK) return resultat;
        session->etatCode = EtatCodeEntete();
        // The state is kept only while the cache is loading; otherwise each call reads the
        // PIN-file header again.
        if (session->chargementEnCours) PoseDrapeauCache(num_lect, CACHE_ETAT_CODE_LU, true);
    }
    return static_cast<CodeRetourBrimsel>(resultat | session->etatCode);
}

CodeRetourBrimsel CodeCps(uint16_t num_lect, uint8_t typeCode, uint16_t longueurCode, const uint8_t* code)
{
    if (typeCode != kTypeCodePorteur || longueurCode != kLongueurCodePorteur || code == nullptr)
        return BRIM_ERR_PARAMETRE;
    SessionCps* session = SessionCpsDuLecteur(num_lect);
    if (session == nullptr) return BRIM_ERR_NON_INITIALISE;
    uint8_t bloc[8];
    // A code c0 c1 c2 c3 is sent as c0 c1 c2 c3 FF FF FF FF.
    std::memset(bloc, kBourrageCode, sizeof bloc);
    std::memcpy(bloc, code, kLongueurCodePorteur);
    const CodeRetourBrimsel verification = VerifyCps(num_lect, kP2CodePorteur, bloc);
    explicit_bzero(bloc, sizeof bloc);
    if (verification == BRIM_OK) {
        session->etatCode = 0;
        return BRIM_OK;
    }
    // The refusal's status word (98 04 wrong code, 98 40 blocked) is what the caller
    // asks C_Me1Me2 for; the PIN-state read and the reselection must not replace it.
    const uint16_t motEtatVerify = MotEtatLecteur(num_lect);
    // Clearing the flag makes EtatCodeCps read the header again, which now holds the state after
    // the refusal.
    PoseDrapeauCache(num_lect, CACHE_ETAT_CODE_LU, false);
    const CodeRetourBrimsel etat = EtatCodeCps(num_lect);
    uint8_t longueur = 0;
    // The card is put back at MF; the result is ignored.
    SelectionFichierA0(num_lect, FID_MF, &longueur);
    GardeMotEtatLecteur(num_lect, motEtatVerify);
    // 32 (0x20) OR a state of 0x0200 gives 0x0220.
    return static_cast<CodeRetourBrimsel>(verification | etat);
}

/*
 * The CPS read control. It first tests whether the card's data cache is loaded. If it is, it
 * presents the PIN once with CPS_Code or, without a PIN, checks the access conditions. Otherwise,
 * or when that check does not answer 0, it powers the card on, checks its type and loads the
 * cache, presenting the PIN within the load. M_InfoGen is then read, and its code's bits carry
 * invalidity, PIN state and the card's nature. kModeAccesOrvane turns conditions into warnings,
 * kModeSansCode ignores the PIN conditions, and the other modes report errors. Every card call
 * goes through g_appelsCarteCps so a test can answer them.
 */
#include "cardservice/nolt/cps/cps_controle_lecture.h"

#include <cstring>

#include "cardservice/nolt/base/nolt_conversion.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/cps/cps_appels_carte.h"
#include "cardservice/nolt/cps/cps_mise_sous_tension.h"
#include "cardservice/nolt/cps_data/cps_controles.h"

namespace {

// The status word read with C_Me1Me2 after a cache load refused without a PIN (low byte 32). It
// turns that refusal into a conditions error or warning.
constexpr std::uint16_t kSwCodeRefuseSansPresentation = 0x9804;
constexpr std::size_t kLongueurMaxCode = 255;

bool EstTypeCps(std::uint16_t type)
{
    // Only type words 8, 9, 10 and 12 count as a CPS; any other type is treated as an invalid card
    // by the callers.
    return type == 8 || type == 9 || type == 10 || type == 12;
}

std::uint8_t OctetBas(std::uint16_t code)
{
    return static_cast<std::uint8_t>(code & 0xFF);
}

// One code per mode: the error of modes 1 and 3, the warning of mode 0.
NOLT_ERROR ParMode(std::uint8_t mode, NOLT_ERROR erreur, NOLT_ERROR avertissement)
{
    // Only kModeAccesOrvane picks the warning; every other mode, kModeSansCode included, picks the
    // error.
    return mode == kModeAccesOrvane ? avertissement : erreur;
}

// The PIN state bits of a refusal (low byte 32): one or two wrong presentations, or
// blocked. Mode 3 keeps the card's code for one or two wrong presentations.
NOLT_ERROR RegleCodePorteur(std::uint16_t brut, std::uint8_t mode)
{
    // Both bits set means blocked; one of them counts wrong presentations. For example 0x0320
    // gives blocked and 0x0120 gives the presentations code; with neither bit set the raw code
    // comes back.
    switch (brut & 0x300) {
    case 0x300: return ParMode(mode, NOLT_ERR_CPS_BLOQUEE, NOLT_WAR_CPS_BLOQUEE);
    case 0x100:
    case 0x200:
        return mode == kModeSansCode ? brut : ParMode(mode, NOLT_ERR_CPS_PRESENTATIONS, NOLT_WAR_CPS_PRESENTATIONS);
    default: return brut;
    }
}

// The answer to the one PIN presentation of a control on a loaded cache.
NOLT_ERROR ResultatCodePorteur(std::uint16_t brut, std::uint8_t mode)
{
    // A PIN presentation answers on its low byte: 66 a torn-out card, 101 a malformed PIN, 32 a
    // refusal judged by its PIN bits. Any other byte returns the raw code.
    switch (OctetBas(brut)) {
    case 0: return NOLT_OK;
    case 66: return ParMode(mode, NOLT_ERR_CPS_ARRACHEE, NOLT_WAR_CPS_ARRACHEE);
    case 101: return ParMode(mode, NOLT_ERR_PIN_MALFORME, NOLT_WAR_PIN_MALFORME);
    case 32: return RegleCodePorteur(brut, mode);
    default: return brut;
    }
}

std::uint16_t LongueurCode(const char* codePorteur)
{
    // strnlen caps the presented length at 255 bytes even when the PIN is longer.
    return static_cast<std::uint16_t>(strnlen(codePorteur, kLongueurMaxCode));
}

const std::uint8_t* OctetsCode(const char* codePorteur)
{
    return reinterpret_cast<const std::uint8_t*>(codePorteur);
}

// Loads the card's data cache after a power-on; with the PIN this is its one
// presentation. Returns 0, a NOLT_ERROR, or the card's failure code.
NOLT_ERROR ChargerCache(std::uint16_t num_lect, const char* codePorteur, bool avecCode, std::uint8_t mode)
{
    std::uint16_t brut;
    // With the PIN the load is called with 1 and the PIN's length. Without it, the load gets 0 in
    // kModeSansCode and 2 in the other modes, with length 0.
    if (avecCode) {
        NoltDebug("API = CPS_ChargementCache avec Code Porteur start ... ");
        brut = g_appelsCarteCps.CPS_ChargementCache(num_lect, 1, LongueurCode(codePorteur), OctetsCode(codePorteur));
    } else {
        NoltDebug("API = CPS_ChargementCache sans Code Porteur start ... ");
        brut =
            g_appelsCarteCps.CPS_ChargementCache(num_lect, mode == kModeSansCode ? 0 : 2, 0, OctetsCode(codePorteur));
    }
    NoltDebug("API = CPS_ChargementCache end ... code retour : 0x%hx", brut);
    switch (OctetBas(brut)) {
    case 0: return NOLT_OK;
    case 66: return ParMode(mode, NOLT_ERR_CPS_ARRACHEE, NOLT_WAR_CPS_ARRACHEE);
    // In kModeSansCode a malformed-PIN answer is returned raw rather than mapped.
    case 101: return mode == kModeSansCode ? brut : ParMode(mode, NOLT_ERR_PIN_MALFORME, NOLT_WAR_PIN_MALFORME);
    case 32:
        // A refusal without a PIN asks the card's status word. 0x9804 outside kModeSansCode is
        // reported as unmet conditions; otherwise the PIN bits decide.
        if (!avecCode) {
            std::uint16_t me1me2 = 0;
            NoltDebug("API = C_Me1Me2 start ... ");
            const std::uint16_t codeMe = g_appelsCarteCps.C_Me1Me2(num_lect, &me1me2);
            NoltDebug("API = C_Me1Me2 end ... code retour : 0x%hx", codeMe);
            if (codeMe == 0 && me1me2 == kSwCodeRefuseSansPresentation && mode != kModeSansCode)
                return ParMode(mode, NOLT_ERR_CPS_CONDITIONS, NOLT_WAR_CPS_CONDITIONS);
        }
        return RegleCodePorteur(brut, mode);
    default: return brut;
    }
}

// The power-on, the card type check and the cache load.
NOLT_ERROR MettreSousTensionEtCharger(std::uint16_t num_lect, std::uint16_t mode_acces, const char* codePorteur,
                                      bool avecCode, std::uint8_t mode, NOLT_ERROR* enAttente)
{
    std::uint16_t code = miseSousTensionCarteCPS(num_lect, mode_acces);
    // The restart warning is held for the caller and the power-on is then treated as a success.
    if (code == NOLT_WAR_REDEMARRAGE_TERMINAL) {
        *enAttente = code;
        code = NOLT_OK;
    }
    // A start's warning bits come back with M_InfoGen's code: only a failure counts here.
    if (!NoltSucces(code)) {
        // NOLT codes return as they are; raw failures are converted, with the warning flag set
        // only in Orvane mode.
        if (NoltEstCodeNolt(code)) return code;
        if (mode == kModeAccesOrvane)
            NoltDebug("le code erreur brimsel a convertir  en Warning NOLT :0x%hx", code);
        else
            NoltDebug("le code erreur brimsel a convertir en erreur NOLT :0x%hx", code);
        const NOLT_ERROR converti = usConvCRBRM_CRNOLT(code, num_lect, kConvCarteCps, mode == kModeAccesOrvane ? 1 : 0);
        if (converti != NOLT_OK) NoltErreur("code retour de la fonction usConvCRBRM_CRNOLT est :0x%hx", converti);
        return converti;
    }
    std::uint16_t type = 0;
    NoltDebug("API = M_TypeCarte start ... ");
    code = g_appelsCarteCps.M_TypeCarte(num_lect, &type);
    NoltDebug("API = M_TypeCarte end type de carte : 0x%hx ... code retour : 0x%hx", type, code);
    // Only a non-zero low byte fails the type read; a success carrying warning bits goes on.
    if (OctetBas(code) != 0) return code;
    if (!EstTypeCps(type)) {
        // A card that is not a CPS is a warning in Orvane mode and an error otherwise.
        if (mode == kModeAccesOrvane) {
            NoltErreur("Erreur CPS invalide (NOLT_WAR_CPS_INVALIDE) N\xB0"
                       "11");
            return NOLT_WAR_CPS_INVALIDE;
        }
        return NOLT_ERR_CPS_INVALIDE;
    }
    return ChargerCache(num_lect, codePorteur, avecCode, mode);
}

// The general card information; its code carries the card's warning bits.
NOLT_ERROR LireInfoGen(std::uint16_t num_lect, InfoGen* infoGen, std::uint8_t mode, std::uint16_t* brut)
{
    NoltDebug("API = M_InfoGen start ... ");
    *brut = g_appelsCarteCps.M_InfoGen(num_lect, infoGen);
    NoltDebug("API = M_InfoGen end ... code retour : 0x%hx", *brut);
    // The raw code is kept in `brut` even on success, so AppliquerBits can read its warning bits.
    switch (OctetBas(*brut)) {
    case 0: return NOLT_OK;
    case 32:
    case 68:
    case 144:
    case 213: return ParMode(mode, NOLT_ERR_CPS_INVALIDE, NOLT_WAR_CPS_INVALIDE);
    case 66:
    case 67: return ParMode(mode, NOLT_ERR_CPS_ARRACHEE, NOLT_WAR_CPS_ARRACHEE);
    default: NoltDebug("Pas de traitement sur l'erreur"); return *brut;
    }
}

// The warning bits of a successful start, the first that applies deciding.
NOLT_ERROR AppliquerBits(std::uint16_t brut, std::uint8_t mode, std::uint16_t* etatCps, std::uint8_t* faux)
{
    // The table order decides: 0x0800 is tested before 0x1000, and both before 0x0400. With
    // 0x1400, bit 0x1000 matches first, so etatCps gains 0x0008 and the card is invalid. Only the
    // first two bits set 0x0008.
    struct BitInvalide {
        std::uint16_t bit;
        const char* trace;
        bool etatInvalide;
    };
    static constexpr BitInvalide kInvalides[] = {
        {0x0800,
         "Erreur CPS invalide (NOLT_WAR_CPS_INVALIDE) N\xB0"
         "12",
         true},
        {0x1000,
         "Erreur CPS invalide (NOLT_WAR_CPS_INVALIDE) N\xB0"
         "13",
         true},
        {0x0400,
         "Erreur CPS invalide (NOLT_WAR_CPS_INVALIDE) N\xB0"
         "14",
         false},
    };
    for (const BitInvalide& b : kInvalides) {
        if ((brut & b.bit) == 0) continue;
        if (b.etatInvalide) *etatCps = static_cast<std::uint16_t>(*etatCps | 0x0008);
        if (mode == kModeAccesOrvane) {
            NoltErreur("%s", b.trace);
            return NOLT_WAR_CPS_INVALIDE;
        }
        return NOLT_ERR_CPS_INVALIDE;
    }
    *faux = static_cast<std::uint8_t>((brut & 0x300) >> 8);
    switch (brut & 0x300) {
    case 0x300: return ParMode(mode, NOLT_ERR_CPS_BLOQUEE, NOLT_WAR_CPS_BLOQUEE);
    case 0x100:
    case 0x200:
        // In kModeSansCode, one or two wrong presentations are not an error.
        return mode == kModeSansCode ? NOLT_OK : ParMode(mode, NOLT_ERR_CPS_PRESENTATIONS, NOLT_WAR_CPS_PRESENTATIONS);
    default: return NOLT_OK;
    }
}

} // namespace

NOLT_ERROR CPS_TestCache(std::uint16_t num_lect, std::uint8_t* etatCache)
{
    NoltEntree("[CPS_TestCache]");
    *etatCache = 1;
    std::uint16_t type = 0;
    NoltDebug("API = M_TypeCarte start ... ");
    NOLT_ERROR code = g_appelsCarteCps.M_TypeCarte(num_lect, &type);
    NoltDebug("API = M_TypeCarte end type de carte : %i ... code retour : 0x%hx", type, code);
    if (OctetBas(code) == 0) {
        if (EstTypeCps(type)) {
            std::uint8_t etat = 1;
            NoltDebug("API = CPS_ControleCache start ... ");
            code = g_appelsCarteCps.CPS_ControleCache(num_lect, &etat);
            NoltDebug("API = CPS_ControleCache end ... code retour : 0x%hx", code);
            if (OctetBas(code) == 0 && etat == 0) *etatCache = 0;
        } else {
            // A card that is not a CPS returns NOLT_ERR_CPS_INVALIDE. A failed type read returns
            // its raw code, which may carry warning bits on success.
            code = NOLT_ERR_CPS_INVALIDE;
        }
    }
    NoltDebug("%s", *etatCache == 0 ? "Cache charg\xE9" : "Cache non charg\xE9");
    NoltSortie("[CPS_TestCache  code retour : 0x%hx]", code);
    return code;
}

NOLT_ERROR controleLectureCPS(std::uint16_t num_lect, std::uint16_t mode_acces, const char* codePorteur, char* nature,
                              std::uint16_t* etatCps, std::uint8_t mode, InfoGen* infoGen)
{
    NoltDebug("controleLectureCPS num_lect : 0x%hx", num_lect);
    // A PIN counts only when it is non-null and non-empty and the mode is not kModeSansCode.
    const bool avecCode = codePorteur != nullptr && codePorteur[0] != '\0' && mode != kModeSansCode;
    NOLT_ERROR enAttente = NOLT_OK;
    // `resultat` is the control's answer so far; a NOLT_ERROR (error or warning) or a
    // card failure ends the control. The card's own code is kept apart for its bits.
    NOLT_ERROR resultat;

    std::uint8_t etatCache = 1;
    resultat = CPS_TestCache(num_lect, &etatCache);
    bool mettreSousTension = true;
    bool fini = false;
    // Any non-zero answer from the cache test, even a success code carrying warning bits, skips
    // this block and leads to the power-on below.
    if (resultat == NOLT_OK && etatCache == 0) {
        if (avecCode) {
            NoltDebug("Code porteur renseign\xE9");
            NoltDebug("API = CPS_Code start ... ");
            const std::uint16_t brut =
                g_appelsCarteCps.CPS_Code(num_lect, 1, LongueurCode(codePorteur), OctetsCode(codePorteur));
            NoltDebug("API = CPS_Code end ... code retour : 0x%hx", brut);
            // The PIN has been presented: whatever the answer, never a second time.
            resultat = ResultatCodePorteur(brut, mode);
            mettreSousTension = false;
            fini = resultat != NOLT_OK;
        } else {
            NoltDebug("Code porteur non renseign\xE9");
            std::uint8_t acces = 0;
            NoltDebug("API = CPS_ControleAccess start ... ");
            const std::uint16_t brut = g_appelsCarteCps.CPS_ControleAccess(num_lect, &acces);
            NoltDebug("API = CPS_ControleAccess end ... code retour : 0x%hx", brut);
            // Any answer other than 0 here keeps the power-on path open, and its result then
            // replaces the one computed here.
            if (OctetBas(brut) == 66)
                resultat = ParMode(mode, NOLT_ERR_CPS_ARRACHEE, NOLT_WAR_CPS_ARRACHEE);
            else if ((OctetBas(brut) != 0 || acces == 1) && mode != kModeSansCode)
                resultat = ParMode(mode, NOLT_ERR_CPS_CONDITIONS, NOLT_WAR_CPS_CONDITIONS);
            else
                resultat = OctetBas(brut) == 0 ? NOLT_OK : brut;
            mettreSousTension = resultat != NOLT_OK;
        }
    }
    if (mettreSousTension) {
        resultat = MettreSousTensionEtCharger(num_lect, mode_acces, codePorteur, avecCode, mode, &enAttente);
        fini = resultat != NOLT_OK;
    }

    NoltDebug("ret : 0x%hx", resultat);
    std::uint16_t brut = 0;
    std::uint8_t faux = 0;
    if (!fini) {
        *etatCps = static_cast<std::uint16_t>(*etatCps | 0x0004);
        resultat = LireInfoGen(num_lect, infoGen, mode, &brut);
        if (resultat == NOLT_OK) resultat = AppliquerBits(brut, mode, etatCps, &faux);
    }
    // On success, the wrong-presentation count updates the counters, and bit 0x2000 of M_InfoGen's
    // code chooses 'T'; without it the nature is 'R'.
    if (resultat == NOLT_OK) {
        SCPS_majCntCP(faux, etatCps);
        *nature = (brut & 0x2000) != 0 ? 'T' : 'R';
    }
    // The held restart warning is returned only when everything else succeeded, so any error or
    // warning takes precedence.
    if (resultat == NOLT_OK) resultat = enAttente;
    NoltDebug("controleLectureCPS end ... code retour : 0x%hx", resultat);
    return resultat;
}

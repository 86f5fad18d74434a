/*
 * Makes sure an Orvane card's data sits in the card library's cache. ORV_TestCache asks for the
 * card type and, for either generation, runs that generation's cache control. ORV_AccesCarte
 * returns at once when the cache is already loaded. Otherwise it starts the card, asks for the
 * type again, loads the cache if the control reports it unloaded, and maps a card gone missing to
 * the torn-out code. Finally, start warnings that make the card unusable turn a success into the
 * invalid-card code.
 */
#include "cardservice/nolt/orvane_data/acces_carte.h"

#include "cardaccess/api/cartes.h"
#include "cardaccess/api/cartes_orvane.h"
#include "cardservice/nolt/orvane_data/appels_carte.h"

namespace {

// The loading mode passed to SCOT_Cache for a generation-1 card.
constexpr uint16_t kChargementComplet = 2;

bool Erreur(unsigned code)
{
    return !NoltSucces(code);
}

CodeRetourBrimsel TypeCarte(uint16_t num_lect, uint16_t* type)
{
    return AppelCarte("M_TypeCarte", [&] { return M_TypeCarte(num_lect, type); });
}

// The cache control of the card's generation: 0 with `etat` 0 when it is loaded.
CodeRetourBrimsel ControleCache(uint16_t num_lect, uint16_t type, unsigned* etat)
{
    if (type == kTypeOrvane2) {
        NoltTrace(LOG4C_PRIORITY_DEBUG, "Carte de type Orvane 2");
        // 0xFF stays until the library writes the state, so a call that leaves it untouched reads
        // as not loaded.
        uint16_t etatCache = 0xFF;
        const CodeRetourBrimsel code =
            AppelCarte("V2_ControleCacheEFOrvane1", [&] { return V2_ControleCacheEFOrvane1(num_lect, &etatCache); });
        *etat = etatCache;
        return code;
    }
    NoltTrace(LOG4C_PRIORITY_DEBUG, "Carte de type Orvane 1");
    uint8_t etatCache = 0xFF;
    const CodeRetourBrimsel code =
        AppelCarte("SCOT_ControleCache", [&] { return SCOT_ControleCache(num_lect, &etatCache); });
    *etat = etatCache;
    return code;
}

CodeRetourBrimsel ChargeCache(uint16_t num_lect, uint16_t type)
{
    if (type == kTypeOrvane2)
        return AppelCarte("V2_MemFichierEFOrvane1", [&] { return V2_MemFichierEFOrvane1(num_lect); });
    uint8_t etat = 0;
    return AppelCarte("SCOT_Cache", [&] { return SCOT_Cache(num_lect, kChargementComplet, &etat); });
}

} // namespace

CodeRetourBrimsel ORV_TestCache(uint16_t num_lect, uint16_t* nonCharge, uint16_t* type)
{
    NoltTrace(LOG4C_PRIORITY_DEBUG, "ORV_TestCache start ...");
    *nonCharge = 1;
    CodeRetourBrimsel code = TypeCarte(num_lect, type);
    if (!Erreur(code)) {
        if (*type == kTypeOrvane1 || *type == kTypeOrvane2) {
            unsigned etat = 0xFF;
            code = ControleCache(num_lect, *type, &etat);
            if (code == 0 && etat == 0) *nonCharge = 0;
        } else {
            // Another card type is not an error here. nonCharge stays 1, so ORV_AccesCarte goes on
            // to start the card and then rejects the type.
            code = 0;
        }
        NoltTrace(LOG4C_PRIORITY_DEBUG, *nonCharge ? "Cache non charg\xE9" : "Cache charg\xE9");
    }
    NoltTrace(LOG4C_PRIORITY_DEBUG, "ORV_TestCache end ... code retour : 0x%hx", code);
    return code;
}

NOLT_ERROR ORV_AccesCarte(uint16_t num_lect, uint16_t* type)
{
    NoltTrace(LOG4C_PRIORITY_DEBUG, "ORV_AccesCarte start lecteur %d...", num_lect);
    uint16_t nonCharge = 1;
    NOLT_ERROR code = ORV_TestCache(num_lect, &nonCharge, type);
    if (!Erreur(code) && nonCharge == 0) {
        NoltTrace(LOG4C_PRIORITY_DEBUG, "ORV_AccesCarte end ... code retour : 0x%hx", NOLT_OK);
        return NOLT_OK;
    }
    // Any other outcome of the cache test, failure included, leads to a fresh card start.
    code = AppelCarte("M_Mst", [&] { return M_Mst(num_lect, nullptr); });
    // Any answer of the card start but a plain success ends here: its warning bits are
    // judged below.
    if (code == 0) {
        code = TypeCarte(num_lect, type);
        // A type query that fails right after a successful start means the card has left the
        // reader.
        if (Erreur(code)) {
            NoltTrace(LOG4C_PRIORITY_ERROR, "Carte orvane arrach\xE9"
                                            "e");
            code = NOLT_ERR_ORV_ARRACHEE;
        } else if (*type == kTypeOrvane1 || *type == kTypeOrvane2) {
            unsigned etat = 0xFF;
            code = ControleCache(num_lect, *type, &etat);
            // The load runs only when the control succeeded and reported an unloaded cache; its
            // code then replaces the control's.
            if (code == 0 && etat != 0) code = ChargeCache(num_lect, *type);
            if (NoltErreurCarte(code, BRIM_ERR_CARTE_ABSENTE)) {
                NoltTrace(LOG4C_PRIORITY_ERROR, "Carte orvane arrach\xE9"
                                                "e");
                code = NOLT_ERR_ORV_ARRACHEE;
            }
        } else {
            NoltTrace(LOG4C_PRIORITY_ERROR, "Carte orvane invalide %d", *type);
            code = NOLT_ERR_ORV_INVALIDE;
        }
    }
    // This point is also reached with a non-zero warning from M_Mst, which skipped the type and
    // cache steps.
    if (!Erreur(code) && !NoltEstCodeNolt(code) && AvertissementsRejet(code)) {
        NoltTrace(LOG4C_PRIORITY_ERROR, "Carte orvane invalide");
        code = NOLT_ERR_ORV_INVALIDE;
    }
    NoltTrace(LOG4C_PRIORITY_DEBUG, "ORV_AccesCarte end ... code retour : 0x%hx", code);
    return code;
}

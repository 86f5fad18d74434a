// What the CPS command set keeps per reader between two card functions: the session
// started by M_Mst, the cache loaded by CPS_ChargementCache (its records and situation
// lists), the PIN state and the counter that tells whether the card changed since.
#pragma once

#include <stdint.h>

#include <array>
#include <vector>

#include "cardaccess/api/codes.h"
#include "cardaccess/api/cps_records.h"

// The ten cache flags shared with the CPS card data of recognition, by their number
// (1-based, as the rest of the library counts them). The 5th is never set.
enum DrapeauCacheCps : uint8_t {
    CACHE_ACTUA_LU = 1,      // update file 40 02
    CACHE_ID_CARTE_LU = 2,   // card identification 00 03
    CACHE_PS_ID_NAT_LU = 3,  // file 40 00
    CACHE_NOM_PS_LU = 4,     // file 00 04
    CACHE_DIR_AMO_LU = 6,    // insurance directory 7F 01 / 2F 00
    CACHE_SIT_EXE_LUES = 7,  // exercise situations kept
    CACHE_SIT_FACT_LUES = 8, // invoicing situations kept
    CACHE_NUM_SERIE_LU = 9,  // serial number (set by the card start's serial read)
    CACHE_ETAT_CODE_LU = 10, // PIN file header read
};
constexpr int kNombreDrapeauxCache = 10;

// The insurance directory identifier as texts: 10 hex digits of bytes 0-4 and a zero,
// then at byte 11 four hex digits of bytes 6-7 and a zero.
constexpr size_t kTailleTextesDirAmo = 16;
constexpr size_t kOffsetTexteDirAmoSuite = 11;

struct SessionCps {
    uint16_t sessionDemarree = 0;    // the family byte while an OnCPS is in effect
    uint16_t listeSessions = 0;      // the reader number while its session is started
    uint16_t chargementEnCours = 0;  // 1 while CPS_ChargementCache runs
    uint16_t cacheCharge = 0;        // 1 after a successful CPS_ChargementCache
    uint16_t compteurChargement = 0; // state-change counter after the cache was loaded
    uint16_t etatCode = 0;           // 0, 0x0100, 0x0200 or 0x0300 from the PIN file
    InfoCarte infoCarte{};
    IdentPS identPS{};
    std::array<char, kTailleTextesDirAmo> textesDirAmo{};
    std::vector<SitExe> situationsExe;
    std::vector<SitFact> situationsFact;
    uint32_t valeurActua = 0; // EC 82 of the update file at the last cache load
};

// The reader's CPS session entry, created on first use; null for a reader number that
// was not handed out.
SessionCps* SessionCpsDuLecteur(uint16_t num_lect);

// The ten cache flags of the reader (1-based access through the helpers below).
bool DrapeauCache(uint16_t num_lect, DrapeauCacheCps drapeau);
void PoseDrapeauCache(uint16_t num_lect, DrapeauCacheCps drapeau, bool valeur);
// Clears all ten, or all but the serial-number flag.
void EffaceDrapeauxCache(uint16_t num_lect, bool saufNumeroSerie = false);

// Session start of M_Mst for a CPS: the session takes the family byte, the first family
// start value the card state record's byte 1; the kept data are dropped when the card
// changed since the cache load.
CodeRetourBrimsel OnCPS(uint16_t num_lect, uint16_t famille, uint16_t octetEtat1);
// Session stop of M_Off.
void FinSessionCps(uint16_t num_lect);
// Reader-number check, then 96 when no CPS session is started.
CodeRetourBrimsel ControleLecteurSessionCps(uint16_t num_lect);
// Forgets everything kept for the reader (cache to reload, another card, card lost).
void RazCacheCps(uint16_t num_lect);
// Frees every reader's session data at the library's end.
void LibereSessionCps();

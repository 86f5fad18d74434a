// The CPS command set behind the CPS_ functions, M_InfoGen and M_TypeCarte for a CPS.
// The API functions check their arguments and the CPS session before calling in here.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/api/cps_records.h"

constexpr CodeRetourBrimsel BRIM_ERR_FICHIER_INVALIDE = 144; // a CPS file marked invalidated, CPS data missing
constexpr CodeRetourBrimsel BRIM_ERR_ALLOCATION = 153;
constexpr CodeRetourBrimsel BRIM_ERR_DONNEES_CPS = 213; // inconsistent CPS data

// Flags of the general card information of a CPS.
constexpr uint32_t INFOGEN_CPS_DIR_AMO_INATTENDU = 0x40000;
constexpr uint32_t INFOGEN_CPS_CARTE_INACTIVE = 0x100000;
constexpr uint32_t INFOGEN_CPS_TYPE_INCONNU = 0x200000;

// The 40-byte general card information record, by its offsets.
constexpr size_t kTailleInfoGen = 40;
constexpr size_t kInfoGenDrapeaux = 0;     // unsigned 32-bit
constexpr size_t kInfoGenTypeCarte = 4;    // unsigned 16-bit
constexpr size_t kInfoGenFinValidite = 6;  // 9 bytes
constexpr size_t kInfoGenNumeroSerie = 15; // 4 bytes big-endian
constexpr size_t kInfoGenTexteSerie = 19;  // 21 bytes

// General card information (M_InfoGen): the result carries the PIN state (0x0100 to
// 0x0300), 0x2000 for a test card and 0x1000 when the flags are not zero.
CodeRetourBrimsel InfoGenCps(uint16_t num_lect, uint8_t infoGen[kTailleInfoGen]);
// Card type 8, 9, 10, 12 or 255 from the identity file.
CodeRetourBrimsel TypeCarteCps(uint16_t num_lect, uint16_t* typeCarte);
// PIN presentation; type 1 and length 4 only (101). A wrong code gives 32 OR the PIN
// state the card now records (0x0120, 0x0220, 0x0320).
CodeRetourBrimsel CodeCps(uint16_t num_lect, uint8_t typeCode, uint16_t longueurCode, const uint8_t* code);
// The PIN state from the PIN file header, OR-ed into the command result.
CodeRetourBrimsel EtatCodeCps(uint16_t num_lect);
// Reads everything under the loading flag so that the card functions answer from the
// kept data until the card changes.
CodeRetourBrimsel ChargementCacheCps(uint16_t num_lect, uint16_t donneeProtegee, uint16_t longueurCode,
                                     const uint8_t* code);
// Cache state: 0 valid, 1 not loaded or to reload, 2 another card, 255 card lost.
CodeRetourBrimsel ControleCacheCps(uint16_t num_lect, uint8_t* etat);
// 0 once the protected situation file can be read (PIN presented), else 1. The card
// must be recognised (CPS_ControleAccess recognises it again first when needed).
CodeRetourBrimsel ControleAccessCps(uint16_t num_lect, uint8_t* acces);
CodeRetourBrimsel LectureInfoCarte(uint16_t num_lect, InfoCarte* info);
CodeRetourBrimsel LectureIdentPS(uint16_t num_lect, IdentPS* ident);
// The arrays are allocated with malloc for the caller, who frees them; null when the
// count is 0.
CodeRetourBrimsel LectureSitExe(uint16_t num_lect, uint16_t* nombre, SitExe** situations);
CodeRetourBrimsel LectureSitFact(uint16_t num_lect, uint16_t* nombre, SitFact** situations);
// The insurance directory 7F 01 / 2F 00: 0, 0x1000 when it does not hold the insurance
// application identifier, or a failure.
CodeRetourBrimsel LectureEFDirAmo(uint16_t num_lect);

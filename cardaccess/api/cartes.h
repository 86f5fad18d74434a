// The card functions of the card access library (C interface): starting and ending the
// card of a reader, general card data, and the CPS family. Each function checks its
// arguments, that the card in the reader is of the family it serves and that the card
// (or its session) was started, then runs the family's commands.
//
// Every function answers a CodeRetourBrimsel (codes.h). Common answers:
//   96  library not initialised, reader number not handed out, or the card's start or
//       session not in effect for the function's family
//   101 missing pointer, reader number 0, value out of range
//   35  no card of a family the function serves
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/api/cps_records.h"
#include "cardaccess/api/info_gen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Powers the card on and recognises it; answers from the reader's cached record when
 * the card stayed powered and its state-change counter did not move.
 *   etat  out: the card state record (family byte, then three historical bytes);
 *         FF 00 00 00 when the card could not be powered
 *   atr   in: a 32-byte ATR to recognise instead of powering on, or null
 * Returns 0 (with the family's warning bits); 35 card of no family; 68 mute card;
 *         64 ATR longer than 32 bytes; 34 serial number unreadable; or the power-on's code. */
CodeRetourBrimsel C_Mst(uint16_t num_lect, uint8_t* etat, const uint8_t* atr) BRIM_NOEXCEPT;

/* C_Mst, then the family's session start; a card that could not be started is powered
 * off again unless it is mute (68) or the reader failed (192). */
CodeRetourBrimsel M_Mst(uint16_t num_lect, const uint8_t* atr) BRIM_NOEXCEPT;

/* Powers the card off and ends the family's card start (M_Off ends its session first).
 * Returns the power-off's code; 96 check failure or card not started; 35 no family;
 * 98 reader of an unknown kind. */
CodeRetourBrimsel C_Off(uint16_t num_lect) BRIM_NOEXCEPT;
CodeRetourBrimsel M_Off(uint16_t num_lect) BRIM_NOEXCEPT;

/* The recognised ATR (32 bytes) and its length. */
CodeRetourBrimsel C_Atr(uint16_t num_lect, uint8_t* atr, uint16_t* longueur) BRIM_NOEXCEPT;
/* The last unexpected status word (SW1 SW2) a card command received. */
CodeRetourBrimsel C_Me1Me2(uint16_t num_lect, uint16_t* me1me2) BRIM_NOEXCEPT;
/* The card issuer's number. */
CodeRetourBrimsel C_NumEncar(uint16_t num_lect, uint16_t* num_encarteur) BRIM_NOEXCEPT;
/* The serial number: format 0 its 21-byte text, format 1 its 4 bytes (96 for a null
 * output, 101 for another format). */
CodeRetourBrimsel C_NumSerie(uint16_t num_lect, uint8_t* num_serie, uint16_t format) BRIM_NOEXCEPT;
/* The 40-byte general card information record, zero-filled first; the result carries
 * the family's warning bits. */
CodeRetourBrimsel M_InfoGen(uint16_t num_lect, InfoGen* info_gen) BRIM_NOEXCEPT;
/* The card type: 6 Orvane-1, 7 Orvane-2, 8, 9, 10, 12 CPS, 255 unknown. */
CodeRetourBrimsel M_TypeCarte(uint16_t num_lect, uint16_t* type_carte) BRIM_NOEXCEPT;

/* Loads the CPS data cache; with donnee_protegee 1 the PIN (lgCode bytes) is presented
 * and the protected situations are read. Returns 0, the PIN refusal (32 with the PIN
 * state bits), or the first read failure. */
CodeRetourBrimsel CPS_ChargementCache(uint16_t num_lect, uint16_t donnee_protegee, uint16_t lgCode,
                                      const uint8_t* code) BRIM_NOEXCEPT;
/* Presents the PIN: type_code 1 and lg_code 4 only (101). A wrong PIN answers 32 OR the
 * state the card records: 0x0120, 0x0220, 0x0320 (blocked); C_Me1Me2 gives 98 04 or 98 40. */
CodeRetourBrimsel CPS_Code(uint16_t num_lect, uint8_t type_code, uint16_t lg_code, const uint8_t* code) BRIM_NOEXCEPT;
/* `access` 0 once the protected situation file can be read, else 1. */
CodeRetourBrimsel CPS_ControleAccess(uint16_t num_lect, uint8_t* access) BRIM_NOEXCEPT;
/* `etat` 0 cache valid, 1 not loaded or to reload, 2 another card, 255 card lost. */
CodeRetourBrimsel CPS_ControleCache(uint16_t num_lect, uint8_t* etat) BRIM_NOEXCEPT;
CodeRetourBrimsel CPS_Lecture_IdentPS(uint16_t num_lect, IdentPS* ident) BRIM_NOEXCEPT;
CodeRetourBrimsel CPS_Lecture_InfoCarte(uint16_t num_lect, InfoCarte* info) BRIM_NOEXCEPT;
/* The situations: `situations` gets an array of `nombre` records allocated with malloc,
 * which the caller frees with free(); null when there is none. */
CodeRetourBrimsel CPS_Lecture_SitExe(uint16_t num_lect, uint16_t* nombre, SitExe** situations) BRIM_NOEXCEPT;
CodeRetourBrimsel CPS_Lecture_SitFact(uint16_t num_lect, uint16_t* nombre, SitFact** situations) BRIM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

// The reader functions of the card access library (C interface): registering a reader
// under a reader number, describing and listing readers, powering and polling the card,
// card instructions, and the caller's own sessions, exclusivity and contexts once the
// library is in access mode 2 (GEST_GestionExterne).
//
// Every function answers a CodeRetourBrimsel (codes.h). Common answers:
//   96  library not initialised (no L_Init succeeded yet), reader number not handed
//       out, reader of no known kind, or GEST_ function outside access mode 2
//   101 missing pointer, reader number 0, value out of range, capacity too small
//   192 reader module error; GEST_RecupErreur gives the module's detail code
// In access mode 1 each reader operation first opens the reader's session and takes
// its exclusivity when they are not held yet; a failure of that step is the answer.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/api/infos_lecteur.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the reader `nom_ressource` (a PC/SC reader name, or a resource or alias of
 * the reader-access manager) and gives its number; a registered name gives its number
 * again (a manager reader takes the new coupler number).
 *   nom_ressource     "" takes the next attached PC/SC reader of known type (refused
 *                     with 101 after ConfigBrimsel without a directory)
 *   num_coupleur      coupler number of a manager reader
 *   tempo_exclu       ms between two attempts at the exclusivity, 0 to 999
 *   repetition_exclu  further attempts, 0 to 99, and 0 when tempo_exclu is 0
 *   num_lect          out: the reader number (0 when none)
 * Returns 0; 101 bad argument or null output; 181 unknown resource; 96 no number could
 * be given; 65 PC/SC table full; 192 module error (detail in GEST_RecupErreur). */
CodeRetourBrimsel L_Init(const char* nom_ressource, uint16_t num_coupleur, uint16_t tempo_exclu,
                         uint16_t repetition_exclu, uint16_t* num_lect) BRIM_NOEXCEPT;

/* Describes the reader `nom_ressource`, registered or not. Needs no L_Init.
 * Returns 0; 101 missing or empty name, missing record; 181 unknown resource. */
CodeRetourBrimsel L_InfosLecteur(const char* nom_ressource, InfosLecteur* infos) BRIM_NOEXCEPT;

/* Lists the readers of one kind (4 manager, 7 PC/SC). Needs no L_Init.
 *   liste   null: only the count is given; else one record per reader
 *   nombre  in: the number of records `liste` holds (with a list); out: the readers
 * Returns 0; 248 null `nombre`; 101 `*nombre` differs from the number of readers (the
 * PC/SC list then gives the number in `*nombre`); 96 other kind; 98 manager missing. */
CodeRetourBrimsel L_ListeLecteurs(uint16_t type_lecteur, InfosLecteur* liste, uint16_t* nombre) BRIM_NOEXCEPT;

/* Powers the card on (nothing is sent when it is still powered since our last power-on).
 *   atr          out: the ATR, at most 32 bytes (may be null)
 *   longueur_atr in: the capacity of `atr`, at least 32 when `atr` is given;
 *                out: the ATR length (0 first, and on failure)
 * Returns 0; 66 no card; 68 mute card; 64 ATR over 32 bytes; 101 short capacity. */
CodeRetourBrimsel L_On(uint16_t num_lect, uint8_t* atr, uint16_t* longueur_atr) BRIM_NOEXCEPT;

/* Resets the card: 0 reconnect, 1 warm reset, 2 cold reset (a manager reader takes 2
 * only: power off, then power on). Returns 0 or a code; 96 for another type. */
CodeRetourBrimsel L_Reset(uint16_t num_lect, uint16_t type) BRIM_NOEXCEPT;

/* The card state: 0 absent, 1 present and powered off, 3 powered on. 96 for a null
 * `etat`. */
CodeRetourBrimsel L_Etat(uint16_t num_lect, uint8_t* etat) BRIM_NOEXCEPT;

/* The card state and the reader's state-change counter. 101 for a null output. */
CodeRetourBrimsel L_CompteurEtat(uint16_t num_lect, uint8_t* etat, uint16_t* compteur) BRIM_NOEXCEPT;

/* Sends an incoming instruction (CLA INS P1 P2 P3 and P3 data bytes, at most 296 bytes).
 *   reponse           out: SW1 SW2
 *   longueur_reponse  out: 2 on success */
CodeRetourBrimsel L_Entrant(uint16_t num_lect, const uint8_t* instruction, uint16_t longueur_instruction,
                            uint8_t* reponse, uint16_t* longueur_reponse) BRIM_NOEXCEPT;

/* Sends an outgoing instruction (the 5-byte header CLA INS P1 P2 P3).
 *   donnees   out: the card's data then SW1 SW2
 *   longueur  in: the capacity of `donnees`, at least P3 + 2 (258 when P3 is 0);
 *             out: the bytes written (0 on failure)
 * Returns 0; 101 null pointer or short capacity; 64 the card's answer has a wrong length. */
CodeRetourBrimsel L_Sortant(uint16_t num_lect, const uint8_t* entete, uint8_t* donnees,
                            uint16_t* longueur) BRIM_NOEXCEPT;

/* L_Sortant, and the reader's state-change counter after the exchange. */
CodeRetourBrimsel L_SortantCompteur(uint16_t num_lect, const uint8_t* entete, uint8_t* donnees, uint16_t* longueur,
                                    uint16_t* compteur) BRIM_NOEXCEPT;

/* Switches the library to access mode 2 for good (until FinBrimsel): sessions,
 * exclusivity and contexts are then the caller's, through the GEST_ functions. */
void GEST_GestionExterne(void) BRIM_NOEXCEPT;

/* Opens a session of the application `nom_appli` (at most 16 characters) on the reader.
 *   num_session  out: the session number;  octet  out: the module's session byte */
CodeRetourBrimsel GEST_OuvrirSession(uint16_t num_lect, const char* nom_appli, uint16_t* num_session,
                                     uint8_t* octet) BRIM_NOEXCEPT;
CodeRetourBrimsel GEST_FermerSession(uint16_t num_lect, uint16_t num_session) BRIM_NOEXCEPT;
/* Takes the reader's exclusivity for the session; type 1, 2 or 3 (manager readers). */
CodeRetourBrimsel GEST_DebutExclu(uint16_t num_lect, uint16_t num_session, uint16_t type_exclu) BRIM_NOEXCEPT;
CodeRetourBrimsel GEST_FinExclu(uint16_t num_lect) BRIM_NOEXCEPT;
/* Reads the context shared by the reader's sessions; `longueur` in: capacity, out: length. */
CodeRetourBrimsel GEST_LireContexte(uint16_t num_lect, uint16_t num_session, uint8_t* contexte,
                                    uint16_t* longueur) BRIM_NOEXCEPT;
CodeRetourBrimsel GEST_EcrireContexte(uint16_t num_lect, uint16_t num_session, const uint8_t* contexte,
                                      uint16_t* longueur) BRIM_NOEXCEPT;

/* The detail behind the reader's last 192: the manager's raw code for a manager reader,
 * the PC/SC module's code for a PC/SC reader; before any L_Init succeeded, or for a
 * number that fails the check, the library's global detail.
 * Returns 0 with the detail; 96 nothing stored; 101 reader number 0 (detail written
 * when a global one is stored). */
CodeRetourBrimsel GEST_RecupErreur(uint16_t num_lect, uint16_t* detail) BRIM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

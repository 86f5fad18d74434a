// The card commands of the generation-2 chip (class 00, ISO 7816-4, T=0): each travels
// through L_Entrant (data to the card) or L_Sortant (data from the card), so that the
// reader kind does not matter; every status word is judged by ControleStatutIas.
//
// T=0: a command that sends data gets SW1 SW2 alone; its answer data, announced by
// 61 xx, are fetched by GET RESPONSE with Le = xx (00 for 256).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cardaccess/api/codes.h"

// Answer buffers of the commands below hold this many bytes.
constexpr size_t kTailleReponseIas = 256;
// READ BINARY chunks.
constexpr uint16_t kTailleBlocLecture = 248;

// Keeps SW1 x 256 + SW2 as the reader's status word, traces "\t\tEtat = %04lXH" in
// "BRIMPCSC" when it is not 90 00. 0 for 90 00, 61xx, 63xx and 6Cxx, else 32.
CodeRetourBrimsel ControleStatutIas(uint16_t num_lect, uint8_t sw1, uint8_t sw2);
// The generation-2 reads of recognition: ControleStatutIas, and 6A 88 gives 32.
CodeRetourBrimsel ControleEtatV2(uint16_t num_lect, uint8_t sw1, uint8_t sw2);

// GET RESPONSE (00 C0 00 00 Le), Le 0 meaning 256. The data are given only when the
// card answered 90 00 with all of them: 32 for another status the judge lets through,
// 192 for a 90 00 without the data.
//   reponse   out: kTailleReponseIas bytes;  longueur  out: the data's length
CodeRetourBrimsel GetResponseIas(uint16_t num_lect, uint8_t le, uint8_t* reponse, uint16_t* longueur);

// SELECT 00 A4 P1 P2 Lc data, answered from the selection cache when the same name, path
// or file is kept (only an L_Etat query then: 66 no card, 67 card not powered, else 0
// and no answer data). P1 00 master file, 02 EF, 04 DF name, 09 path; P2 0C no answer,
// 04 the control parameters by GET RESPONSE into `reponse` (kTailleReponseIas bytes,
// may be null with P2 0C) and `longueurReponse` (may be null).
// A DF or path SELECT sent to the card forgets the kept EF: the card's current EF
// changes with its current DF.
CodeRetourBrimsel SelectionIas(uint16_t num_lect, uint8_t p1, uint8_t p2, uint8_t lc, const uint8_t* donnees,
                               uint8_t* reponse, uint16_t* longueurReponse);

// READ BINARY of `longueur` bytes (1 to 256) at `offset` into `tampon`; 192 unless the
// answer holds exactly those bytes and the status.
CodeRetourBrimsel LectureBinaireIas(uint16_t num_lect, uint16_t offset, uint16_t longueur, uint8_t* tampon);

// READ BINARY from `debut` up to `fin` in chunks of at most 248 bytes, each written at
// its own offset in `tampon`; the first failure ends it.
CodeRetourBrimsel LectureBinaireParBlocs(uint16_t num_lect, uint32_t debut, uint32_t fin, uint8_t* tampon);

// GET DATA 00 CA 02 5A 08 through L_SortantCompteur: the 8-byte logical serial number
// and the reader's state-change counter (may be null).
CodeRetourBrimsel LectureNumSerieLogiqueIas(uint16_t num_lect, uint8_t numero[8], uint16_t* compteur);

// GET DATA 00 CB 3F FF 0A with the 10-byte reference; the answer must be 61xx and is
// fetched by GET RESPONSE (without its status) into `reponse` (kTailleReponseIas).
CodeRetourBrimsel LectureSdo(uint16_t num_lect, const uint8_t reference[10], uint8_t* reponse, uint16_t* longueur);

// MANAGE SECURITY ENVIRONMENT, restore of environment `se`: 00 22 F3 se 00.
CodeRetourBrimsel RestaurationEnvironnementSecurite(uint16_t num_lect, uint8_t se);

// INTERNAL AUTHENTICATE 00 88 P1 00 Lc data. With `second`: 8 bytes of `premier` then 8
// of `second`. Without: the `longueur` bytes of `premier` (1 to 256, Lc 00 for 256);
// P1 0B (triple DES) with a length not a multiple of 8, or P1 00 (AES) not a multiple
// of 16, is traced and sent all the same. The answer must be 61xx; its GET RESPONSE
// data go to `reponse` (kTailleReponseIas bytes).
CodeRetourBrimsel AuthentificationInterne(uint16_t num_lect, uint8_t p1, const uint8_t* premier, uint16_t longueur,
                                          const uint8_t* second, uint8_t* reponse, uint16_t* longueurReponse);

// PERFORM SECURITY OPERATION, compute cryptographic checksum: 00 2A 8E 80 Lc data, Lc 00
// for 256 bytes; 101 above 256. The answer must be 61xx; GET RESPONSE fetches it.
CodeRetourBrimsel CalculSommeControle(uint16_t num_lect, const uint8_t* donnees, uint16_t longueur, uint8_t* reponse,
                                      uint16_t* longueurReponse);

// The selections built on SelectionIas (all with P2 0C: no answer data).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cardaccess/api/codes.h"

// D2 50 00 00 02 "ORVANE": the Orvane application's DF name.
extern const uint8_t kNomApplicationOrvane[11];

// Traces "INFO = Sélection de l'application Orvane", selects it by DF name.
CodeRetourBrimsel SelectionApplicationOrvane(uint16_t num_lect);
// Traces "INFO = Sélection du fichier EF-INFOTECH", selects EF 2001.
CodeRetourBrimsel SelectionFichierEFInfotech(uint16_t num_lect);

// An application record from its name on (`longueurNom` name bytes, then optional path
// items 39 n path), `taille` bytes in all: selects the name with `p1`, then, when path
// items follow, their concatenated contents (at most 32 bytes) with P1 09.
CodeRetourBrimsel SelectionApplicationEtChemin(uint16_t num_lect, uint8_t p1, uint8_t longueurNom,
                                               const uint8_t* enregistrement, size_t taille);

// An entry's descriptor (tag, kind 'M'/'V', record index, 2-byte identifier, ...):
// selects the application record, then the EF. 101 for another kind or an index
// beyond the records.
CodeRetourBrimsel SelectionParDescripteur(uint16_t num_lect, const uint8_t* descripteur);
// The application record alone (LectureCleSdo).
CodeRetourBrimsel SelectionApplicationDuDescripteur(uint16_t num_lect, const uint8_t* descripteur);

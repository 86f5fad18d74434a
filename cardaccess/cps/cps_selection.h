// Selections that find a file of the master file again when the card is left in
// another directory.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

// Selects `fid`; when the card answers 94 04 (not in the current directory), selects the
// master file and `fid` again and goes on only when the card then announces its header
// (9F 14). `longueur` gets the announced header length.
CodeRetourBrimsel SelectionAvecRetourMF(uint16_t num_lect, uint16_t fid, uint8_t* longueur);

// The PIN state from the PIN file header: tries left 2 → 0x0100, 1 → 0x0200,
// 0 → 0x0300, anything else (or a header too short) → 0.
uint16_t EtatCodeEntete();

// True when the master file can be selected, or the card's last status is 9F 14.
bool MasterFileAccessible(uint16_t num_lect, CodeRetourBrimsel* echec);

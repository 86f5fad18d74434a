// What the reader functions share: the registered-reader lookup and the access step
// that precedes every reader operation.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/readers/reader_kinds.h"

// The number and type of the registered reader named `nom` (PC/SC first, then the
// manager's resources and aliases), and its module; 0, TYPE_ENREGISTRE_AUCUN and null
// when none.
const ModuleLecteur* ChercheLecteurEnregistre(const char* nom, uint16_t* num_lect, uint16_t* type);

// In access mode 1, the reader's module opens its session and takes its exclusivity
// when they are not held yet. 0 for a reader of no known kind (the dispatch answers).
CodeRetourBrimsel EtapeAcces(uint16_t num_lect);

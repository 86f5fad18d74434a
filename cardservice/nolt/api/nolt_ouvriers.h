// Where the entry functions meet workers of the floors below that are still being
// built: each such entry answers NoltOuvrierAbsent until its worker is connected (a
// connected worker is called directly by its entry).
#pragma once

#include "cardservice/nolt/base/nolt_codes.h"

// A worker not built into this library: ERROR "Fonction <nom> non disponible", 0xA00E.
NOLT_ERROR NoltOuvrierAbsent(const char* nom);

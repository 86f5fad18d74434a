// The manager's resource table as the module reads it: rows copied out of the manager's
// buffer with their names bounded and terminated, whatever the manager wrote.
#pragma once

#include <stdint.h>

#include <vector>

#include "cardaccess/api/codes.h"
#include "cardaccess/torvex/torvex_per_reader.h"

struct LigneRessourceTorvex {
    char alias[kTailleNomRessourceTorvex];
    char nom[kTailleNomRessourceTorvex];
    uint8_t portCom;
    uint8_t typeCanal;
    uint16_t horsListe;
};

// Resource types that are readers.
constexpr uint8_t TYPE_CANAL_LECTEUR = 1;
constexpr uint8_t TYPE_CANAL_LECTEUR_VERSION = 3; // mode 4 or 2 by the manager's version

// The two information calls: 192 when the entry point is missing, else the conversion
// with reader number 0.
CodeRetourBrimsel DonneNombreRessourcesTorvex(uint16_t* nombre);
CodeRetourBrimsel DonneTableRessourcesTorvex(uint8_t* lignes, uint16_t* nombre);

// Whether the manager's version text is "9999": 0 and `version9999`, 98 when LireVersion
// is missing (`version9999` false), or the conversion of its code.
CodeRetourBrimsel LitVersionTorvex(bool* version9999, bool* fonctionPresente);

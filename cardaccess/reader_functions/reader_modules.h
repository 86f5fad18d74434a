// The list of reader modules: the dispatch on a reader's kind byte, the modules' part of
// the per-reader tables, and the clearing of a reader's last module error.
#pragma once

#include <stdint.h>

#include "cardaccess/core/reader_tables.h"
#include "cardaccess/readers/reader_kinds.h"

// The module of a reader kind, null for a kind no module owns.
const ModuleLecteur* ModuleDuType(uint8_t type);

// The module whose last error detail a reader's entry names (typeDerniereErreur),
// null for none.
const ModuleLecteur* ModuleDeLErreur(uint16_t typeErreur);

// Every module in the order a name is looked up (PC/SC first); null-terminated.
const ModuleLecteur* const* ModulesParOrdreDeRecherche();

// Every module, for the library's end; null-terminated.
const ModuleLecteur* const* TousLesModules();

// Every module's per-reader tables, as one owner of the list.
extern const ProprietaireTablesLecteur kTablesModules;

// Before a card function acts: the reader's last error detail of its own module is
// cleared (nothing for an unregistered number or an entry no module owns).
void EffaceDerniereErreur(uint16_t num_lect);

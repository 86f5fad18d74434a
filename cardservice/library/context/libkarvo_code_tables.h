// The tables of the library's result codes: the card-management codes folded into
// library codes, and the library codes turned into texts and into the online service's
// codes for the client.
#pragma once

#include "cardservice/library/context/libkarvo_codes.h"

// The library code of a card-management code (only its low 16 bits count); 1 for any
// code the table does not name.
LibKarvoErrorCode ConvertirErreurNolt(int codeNolt) noexcept;

// The constant French text of a library code; "Erreur inconnue" for any code the table
// does not name. Never null.
const char* TexteErreurLibKarvo(LibKarvoErrorCode code) noexcept;

// The online insurance service's code for a library code; 1 for any code the table does
// not name.
int CodeErreurVeltri(LibKarvoErrorCode code) noexcept;

// The checks of the card in a reader before the library uses it: the CPS (present,
// readable, within its validity) and the Orvane card (present, its card information,
// readable). They also give the texts shown for each reader in a choice.
#pragma once

#include <string>

#include "cardservice/library/context/libkarvo_context.h"

// Checks the CPS in `ressource`. On success fills the outputs asked for (null: not
// asked): the holder's national identifier, and the holder text, name " " first name.
// Returns 0; 257 no card; 513 invalid or expired; or a converted card-management code.
LibKarvoErrorCode CheckCps(LibKarvoContext* contexte, const char* ressource, std::string* identifiant,
                           std::string* nom);

// Checks the Orvane card in `ressource`. On success fills the outputs asked for: the
// NIR, and the insured's name " " first name. Returns 0; 258 no card; 514 invalid card;
// or a converted card-management code.
LibKarvoErrorCode CheckOrvane(LibKarvoContext* contexte, const char* ressource, std::string* identifiant,
                              std::string* nom);

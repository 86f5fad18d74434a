// Start and end of the card-management layer (behind NOLT_Init and NOLT_Terminer).
#pragma once

#include <cstdint>

#include "cardservice/nolt/api/nolt_api.h"
#include "cardservice/nolt/base/nolt_codes.h"

// Starts the layer on an uninitialised state; the flag is set only on success (0 or
// the warnings 0xA20E/0xA20F). On any failure what was started is undone: tracing, the
// PKCS#11 module, the card access library and the trace-directory copy.
NOLT_ERROR InitNolt(const NoltParamInit* params);

// Ends the layer: sessions, PKCS#11 module, card access library, tables and handles.
// Returns the card access library's end code, converted.
NOLT_ERROR FinNolt();

// Reads one exclusivity value ("tempo_exclu_OT" or "repetiton_exclu_OT") into `valeur`.
//   message  the ERROR line of a bad value
//   erreur   the code of a bad value
//   code     in/out: the start's result; a bad value sets it when it is still 0
// Returns false when the converted value is 0, which stops reading the parameters.
bool NoltLireValeurExclu(const char* texte, std::uint16_t* valeur, const char* message, NOLT_ERROR erreur,
                         NOLT_ERROR* code);

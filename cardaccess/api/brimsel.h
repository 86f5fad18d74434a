// Start and end of the card access library (C interface).
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the library once.
 *   detail      out: detail of a configuration error (1 file missing, 5 delay, 6 count, ...)
 *   repertoire  in: directory of "brimsel.ini", or null to register readers through L_Init
 * Returns 0; 1 error in the configuration file (detail); 2 configuration file missing;
 *         3 already started (the detail is not written); 153 allocation failure;
 *         or the code of L_Init for a configured reader. */
CodeRetourBrimsel ConfigBrimsel(uint16_t* detail, const char* repertoire) BRIM_NOEXCEPT;

/* Keeps the directory from which the library restarts tracing ("brimtrace.txt" being
 * the default log file), at most 259 characters. Null forgets it, "" keeps the current
 * one; both end the trace library when it is active.
 * Returns 0, or the result of ending the trace library. */
CodeRetourBrimsel ConfigTraceBrimsel(const char* repertoire) BRIM_NOEXCEPT;

/* Ends the reader modules, frees every per-reader table and returns the library to its
 * loaded state (the trace directory stays). Returns 0. */
CodeRetourBrimsel FinBrimsel(void) BRIM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

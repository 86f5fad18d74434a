/* The card access library's data directory and the cache files kept in it.
 *
 * The directory is $LOCALAPPDATA/cordalis/brimsel/ (LOCALAPPDATA defaults to
 * $XDG_DATA_HOME or ~/.local/share); it is created owner-only on first use. */
#ifndef CORDALIS_UTIL_DATA_FILES_H
#define CORDALIS_UTIL_DATA_FILES_H

#include <stddef.h>
#include <stdint.h>

#include "util/util_result.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Gives the data directory, ending with "/", creating its two levels if needed.
 *   out  out: buffer of UTIL_MAX_PATH bytes, cleared first
 * Returns 0, or 1 when LOCALAPPDATA is empty, a directory cannot be created, or
 * the path does not fit. */
uint16_t GetBrimselDataDir(char* out);

/* Reads the whole data file `name` of the data directory.
 *   name    file name inside the data directory
 *   out     out: buffer of UTIL_DATA_FILE_MAX bytes
 *   length  out: number of bytes read; 0 on every failure and for a missing file
 * Returns 0 with the file's bytes, or 0 with length 0 when the file does not
 * exist; 1 when the directory is unavailable, the file cannot be opened or read,
 * is empty, or is larger than UTIL_DATA_FILE_MAX (refused whole, never cut). */
uint16_t ReadDataFile(const char* name, uint8_t* out, size_t* length);

/* Appends `count` bytes to the data file `name` (created owner-only).
 * Returns 0 when every byte was written, 1 otherwise. */
uint16_t AppendDataFile(const char* name, const uint8_t* bytes, size_t count);

#ifdef __cplusplus
}
#endif

#endif

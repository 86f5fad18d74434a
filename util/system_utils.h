/* Environment, ini and configuration-file helpers shared by every layer.
 *
 * Plain 8-bit text functions with small integer results; none keeps state
 * between calls. Each deliverable links its own copy. */
#ifndef CORDALIS_UTIL_SYSTEM_UTILS_H
#define CORDALIS_UTIL_SYSTEM_UTILS_H

#include <stddef.h>
#include <stdint.h>

#include "util/util_result.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces, in place, each %NAME% of `text` by the value of the environment
 * variable NAME (folder variables such as LOCALAPPDATA have Linux defaults).
 *   text      in/out: terminated text in a buffer of `capacity` bytes
 *   capacity  size of that buffer, terminator included
 * A name that is unset, empty, longer than 259 characters, whose value is 260
 * characters or more, or whose value would make the whole text overflow the
 * buffer stays as written with its percent signs; "%%" and a lone "%" stay.
 * Never fails and never writes past `capacity`.
 * Returns the new length of the text (0 for a null text or a capacity of 0;
 * a text without a terminator inside the buffer is left as it is). */
size_t ExpandEnvVars(char* text, size_t capacity);

/* Copies the value of the environment variable `name` into `buffer`.
 *   name    variable name
 *   buffer  out: the value, terminated
 *   size    size of `buffer`
 * Returns 0 when the variable is set, not empty and fits with its terminator;
 *         1 when it is absent, empty, too long for the buffer, or `name` is null
 *           (the buffer then holds an empty text when it has room). */
uint16_t GetEnvVar(const char* name, char* buffer, size_t size);

/* Reads the value of `key` in `section` of the ini file `path` (Windows profile
 * rules: names without regard to case, first key wins, blanks and one pair of
 * quotes stripped). When the file, section or key is missing, `defaultValue`
 * (null counts as empty) is used instead. The text is cut to outSize - 1
 * characters, as the Windows profile reader does, and terminated.
 * Returns 0 when at least one character was copied (the default too);
 *         UTIL_ERR_INI_VALUE when nothing was (empty value, or missing with an
 *         empty default, or null arguments, or outSize 0). */
uint16_t ReadIniString(const char* path, const char* section, const char* key, const char* defaultValue, size_t outSize,
                       char* out);

/* Builds the path of the configuration file `name` and checks that it opens.
 *   dir      directory to look in, ending with "/"; null or empty: the
 *            directory of the module. Only the part up to its last "/" is
 *            taken, so "/etc/cfg" looks in "/etc/".
 *   name     file name
 *   module   an address inside the module (a function or variable of it);
 *            null stands for the main program
 *   out      out: the full path, filled whether the file opens or not
 *   outSize  size of `out`
 * Returns 0 when the file opens for reading;
 *         UTIL_ERR_FILE_NOT_FOUND when it does not, or is a directory, or when
 *           the path would be longer than UTIL_MAX_PATH or than `out` (then `out`
 *           is empty);
 *         UTIL_ERR_MODULE_PATH when no dir is given and the module's path is
 *           unavailable;
 *         1 for a null name or output. */
uint16_t GetFileBesideModule(const char* dir, const char* name, const void* module, char* out, size_t outSize);

#ifdef __cplusplus
}
#endif

#endif

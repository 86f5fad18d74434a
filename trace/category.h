// Public interface of the trace library.
//
// Every layer traces with the same pattern:
//
//     log4c_trace_lock();
//     if (log4c_trace_is_enabled("NOLT", LOG4C_PRIORITY_DEBUG))
//         log4c_trace_debug("API = %s", name);
//     log4c_trace_unlock();
//
// The print functions neither lock nor test the priority; they write to the category
// that the last lookup (log4c_trace_is_enabled, log4c_trace_log, ...) made current.
// log4c_trace_log, log4c_trace_init, log4c_trace_fini, log4c_trace_set_priority,
// log4c_trace_get_priority and log4c_trace_get_log_file take the trace mutex
// themselves: never call them while holding it (the mutex is not recursive).
//
// The library is static: each deliverable links its own copy, with its own mutex,
// configuration, categories and message buffer. Copies (and processes) writing to the
// same files keep apart through whole-file locks taken for each line.
#pragma once

#ifdef __cplusplus
#define LOG4C_NOEXCEPT noexcept
extern "C" {
#else
#define LOG4C_NOEXCEPT
#endif

/* Priorities: a smaller number is more severe. 800 and above are never written. */
enum {
    LOG4C_PRIORITY_FATAL = 0,
    LOG4C_PRIORITY_ALERT = 100,
    LOG4C_PRIORITY_CRIT = 200,
    LOG4C_PRIORITY_ERROR = 300,
    LOG4C_PRIORITY_WARN = 400,
    LOG4C_PRIORITY_NOTICE = 500,
    LOG4C_PRIORITY_INFO = 600,
    LOG4C_PRIORITY_DEBUG = 700,
    LOG4C_PRIORITY_TRACE = 800,
    LOG4C_PRIORITY_NOTSET = 900,
    LOG4C_PRIORITY_UNKNOWN = 1000,
    /* What a priority name that matches no table name converts to. */
    LOG4C_PRIORITY_INVALID = 1100
};

typedef struct log4c_appender log4c_appender;

/* Starts this copy of the library.
 *   dir              [in] directory of "log4crc.xml" (may contain %VAR%); null or empty allowed
 *   default_appender [in] log file given to "root" when at least 2 characters; may be null
 * Returns 0  configuration loaded;
 *        -1  no configuration in force, the default appender attached to "root", tracing on;
 *         1  no configuration and no usable default appender, tracing disabled. */
int log4c_trace_init(const char* dir, const char* default_appender);

/* Ends this copy of the library (unless the configuration asked for nocleanup). Returns 0. */
int log4c_trace_fini(void);

/* 1 unless the last log4c_trace_init disabled tracing. */
int log4c_trace_is_active(void);

void log4c_trace_lock(void);
void log4c_trace_unlock(void);

/* 1 when a line of `priority` in `category` would be written, else 0. Makes the
 * category current (except for priorities of 800 and above, which always give 0). */
int log4c_trace_is_enabled(const char* category, int priority);

/* Writes the ready-made `text` into `category` at `priority`; takes the mutex itself. */
void log4c_trace_log(const char* category, int priority, const char* text);

/* "3.01.03" */
const char* log4c_trace_version(void);

/* One line to the current category at 300, 400, 600, 700; log4c_trace_trace writes nothing. */
void log4c_trace_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log4c_trace_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log4c_trace_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log4c_trace_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log4c_trace_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* A function-entry (" => IN") or function-exit (" <= OUT") line at `priority`. */
void log4c_trace_in(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log4c_trace_out(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

/* Rewrites the "priority" attribute of the category `category` (every category when
 * null) in the "log4crc.xml" of `dir`. Returns 0, -1, or 1100 when tracing is disabled. */
int log4c_trace_set_priority(const char* dir, const char* category, const char* priority);

/* The priority number of `category` (the last category element when null) in the
 * "log4crc.xml" of `dir`; -1 when no element matches; 1100 on an unreadable file or
 * when tracing is disabled. */
int log4c_trace_get_priority(const char* dir, const char* category);

/* The file parts of the two operations above, on the configuration file `path`. */
int log4c_config_set_priority(const char* path, const char* category, const char* priority);
int log4c_config_get_priority(const char* path, const char* category);

/* Path of the log file of the appender that `category` has itself (not an ancestor's),
 * after creating its directory and the file; null when it has none. The text stays
 * valid while the appender lives (until log4c_trace_fini). */
const char* log4c_trace_get_log_file(const char* category);

/* The directory part of an appender's file name; null for none or no directory. */
const char* log4c_appender_get_dir(const log4c_appender* appender);

/* The size in bytes above which a "stream" appender moves its file into its backups
 * before the next line (the configuration's "filesize"); 0 when this copy rotates no
 * file (no "filesize" or no "nbmaxfile" in force). */
unsigned log4c_trace_get_rotation_size(void) LOG4C_NOEXCEPT;

/* Moves the file `path` into its one backup (x.log -> x1.bak, x -> x.back), replacing
 * the older backup, as a "stream" appender keeping one backup rotates. Nothing when it
 * cannot be moved. */
void log4c_rotate_to_backup(const char* path) LOG4C_NOEXCEPT;

/* Replaces each %NAME% of the heap text *text (malloc'd) by the value of that
 * environment variable, reallocating when needed. Returns 0, or 1 on failure (the
 * error log says why; *text is unchanged). */
int log4c_expand_path_variables(char** text);

#ifdef __cplusplus
}
#endif

// Records, per-copy state and the functions that the trace library's files share.
// Everything here has hidden visibility: each copy of the library keeps its own.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "trace/category.h"
#include "trace/factory.h"

struct log4c_layout;
struct log4c_category;

namespace trace_internal {

enum MarkerKind { kMarkerIn = 0, kMarkerOut = 1, kMarkerNone = 2 };

// One line on its way to one appender.
struct Event {
    const char* category; // the category that was addressed
    int priority;
    const char* message;
    int marker;           // MarkerKind
    unsigned depth;       // the receiving appender's depth before this line
    const char* rendered; // filled by the layout
};

struct LayoutType {
    const char* name;
    const char* (*format)(const log4c_layout* layout, const Event* event);
};

struct AppenderType {
    const char* name;
    int (*open)(log4c_appender* appender);
    int (*append)(log4c_appender* appender, const Event* event);
    int (*close)(log4c_appender* appender);
};

} // namespace trace_internal

struct log4c_layout {
    std::string name;
    const trace_internal::LayoutType* type = nullptr;
};

struct log4c_appender {
    std::string name; // the log file path
    log4c_layout* layout = nullptr;
    const trace_internal::AppenderType* type = nullptr;
    int isopen = 0;
    int fd = -1;           // "stream": the file open for this line
    void* udata = nullptr; // "stream2": its state record
    unsigned nb_indentation = 0;
    std::optional<std::string> dir; // the name up to its last '/', when it has one
};

struct log4c_category {
    std::string name;
    int priority = 350;
    int additive = 1;
    log4c_category* parent = nullptr;
    log4c_appender* appender = nullptr;
};

namespace trace_internal {

inline constexpr int kPriorityNotSet = 350;
inline constexpr int kPriorityInvalid = 1100;
inline constexpr int kNeverWritten = 800;
inline constexpr std::size_t kPathAreaSize = 260; // expansion area, terminator included

struct Options {
    int nocleanup = 0;
    int bufsize = 0;
    int debug = 0;
    int reread = 0;
};

// The state of this copy of the library. Everything but the mutex is used under it.
struct TraceState {
    std::mutex mutex;
    std::atomic<bool> disabled{false}; // also read without the mutex
    int init_count = 0;
    char* buffer = nullptr;
    std::size_t buffer_size = 0;
    bool buffer_grows = false;
    log4c_category* current = nullptr;
    Options options;
    std::uint32_t nbmaxfile = 0;
    std::uint32_t filesize = 0;
    std::optional<std::string> indentation;
    std::optional<std::string> config_path;
    std::unique_ptr<NamedFactory<log4c_category>> categories;
    std::unique_ptr<NamedFactory<log4c_appender>> appenders;
    std::unique_ptr<NamedFactory<log4c_layout>> layouts;
    std::unique_ptr<StringHashTable> appender_types;
    std::unique_ptr<StringHashTable> layout_types;
};

TraceState& State();

// ---- priorities
int PriorityFromName(const char* name);
const char* PriorityName(int priority);

// ---- categories
// Get-or-create; the result becomes the current category. nullptr for a null name.
log4c_category* GetCategory(const char* name);
int CategorySetPriority(log4c_category* category, int priority);
int CategorySetAdditivity(log4c_category* category, int additive);
log4c_appender* CategorySetAppender(log4c_category* category, log4c_appender* appender);
// The category's threshold (its own, else the nearest ancestor's), raised to `sharedLevel`.
int EffectivePriority(const log4c_category* category, int sharedLevel);
// Hands `text` to the one appender that serves `category`.
void Emit(log4c_category* category, int priority, const char* text, int marker);

// ---- appenders, layouts, type registries
log4c_appender* GetAppender(const char* name);
log4c_layout* GetLayout(const char* name);
void RegisterBuiltinTypes();
const AppenderType* FindAppenderType(const char* name);
const LayoutType* FindLayoutType(const char* name);
int AppenderAppend(log4c_appender* appender, Event* event);
// Deletes categories, appenders (closing open ones), layouts, then the registries.
void DeleteAllRecords();

extern const AppenderType kStreamAppender;
extern const AppenderType kStream2Appender;
extern const LayoutType kBasicLayout;
extern const LayoutType kDatedLayout;

// ---- files of the library
// Expands %NAME% in place (environment through platform::GetEnvironment). False when
// the result does not fit the 260-character area; the error log says so unless quiet.
bool ExpandPathVariables(std::string& text, bool quiet = false);
// The path of "log4crc.xml" for `dir`; 0 when it is readable and not empty, else -1.
// `path` is set once the directory expanded, even when the file is then refused.
int ResolveConfigPath(const char* dir, std::optional<std::string>& path);
// Creates the directory `path` (after expansion) with its missing parents.
void CreateDirectories(const std::string& path);
void CreateExpandedDirectories(const std::string& path);
// Restricts a file that the library created or moved to its owner.
void GrantAccess(int fd);
void GrantAccess(const std::string& path);
// Opens `path` for appending, creating it owner-only; with `fresh` the name must not be
// a symbolic link and the file is granted. -1 with errno on failure.
int OpenForAppend(const std::string& path, bool fresh);
bool ParseUnsigned(const char* text, std::uint32_t* value);
bool WriteAll(int fd, const char* data, std::size_t size);
// Whole-file lock with the retry schedule of the shared files: 0 locked, EWOULDBLOCK
// still held elsewhere after the last wait (the caller writes anyway), else the errno.
int LockWholeFileWithRetries(int fd);

// "[ERROR] " + message + "\n" into "log4c_errors.log" (standard error as a fallback).
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- shared trace level
void OpenSharedLevel(const std::optional<std::string>& configPath);
int ReadSharedLevel();
void CloseSharedLevel();

// ---- configuration
int LoadConfiguration(const std::string& path);
// Leading decimal number with the KB/MB/GB suffixes; 0 when not above 0.
int ParseSizeValue(const char* text);

// ---- tests: forget every record, option and cached path of this copy.
void ResetForTests();
void ResetErrorLogForTests();
void ResetSharedLevelForTests();

} // namespace trace_internal

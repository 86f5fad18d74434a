// Trace lines of the card-management and PKCS#11 layers, in category "NOLT".
//
// Each call takes the trace lock, asks whether "NOLT" is enabled at the line's
// priority, prints and releases the lock. Texts are Latin-1, byte for byte.
#pragma once

#include "trace/category.h"

inline constexpr const char* kCategorieNolt = "NOLT";

// One line at `priorite` (300 ERROR, 400 WARN, 600 INFO, 700 DEBUG; 800 and above
// write nothing).
void NoltTrace(int priorite, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A function-entry line (" => IN") and a function-exit line (" <= OUT").
void NoltTraceEntree(int priorite, const char* format, ...) __attribute__((format(printf, 2, 3)));
void NoltTraceSortie(int priorite, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Shorthands at the layer's usual priorities.
#define NoltDebug(...) NoltTrace(LOG4C_PRIORITY_DEBUG, __VA_ARGS__)
#define NoltInfo(...) NoltTrace(LOG4C_PRIORITY_INFO, __VA_ARGS__)
#define NoltWarn(...) NoltTrace(LOG4C_PRIORITY_WARN, __VA_ARGS__)
#define NoltErreur(...) NoltTrace(LOG4C_PRIORITY_ERROR, __VA_ARGS__)
#define NoltEntree(...) NoltTraceEntree(LOG4C_PRIORITY_DEBUG, __VA_ARGS__)
#define NoltSortie(...) NoltTraceSortie(LOG4C_PRIORITY_DEBUG, __VA_ARGS__)

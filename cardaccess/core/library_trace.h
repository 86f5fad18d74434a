// The library's trace lines.
//
// Lines of the API and of the frame go to category "BRIMSEL" with the reader number in
// a column of their own: a tab, the number right-aligned on two columns, a tab, then the
// text; exit lines add " (ret = 0x%04hx)". The PC/SC module writes plain lines to
// "BRIMPCSC". Each line takes the trace lock, asks whether the category is enabled at
// the line's priority, prints and releases the lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cardaccess/api/codes.h"

constexpr const char* kCategorieBrimsel = "BRIMSEL";
constexpr const char* kCategoriePcsc = "BRIMPCSC";
constexpr const char* kTexteErreurAllocation = "Erreur d'allocation m\xE9moire..";

// Library trace. Priority 300 writes at ERROR, 400 at WARN, 600 at INFO, 800 writes
// nothing, any other value at DEBUG.
void TraceBrimsel(uint16_t num_lect, int priorite, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same line through the function-entry print.
void TraceEntreeBrimsel(uint16_t num_lect, int priorite, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same line through the function-exit print, followed by " (ret = 0x%04hx)".
void TraceSortieBrimsel(uint16_t num_lect, int priorite, CodeRetourBrimsel resultat, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The exit line without a result.
void TraceSortieBrimselSansCode(uint16_t num_lect, int priorite, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A plain line in "BRIMPCSC" at DEBUG, or at the given priority.
void TracePcsc(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TracePcscNiveau(int priorite, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The ATR dump in "BRIMPCSC": "\t\tLongueur ATR = %lu", then "\t\tATR = " and " %02X" per byte.
void TraceAtr(const uint8_t* atr, size_t longueur);

// The separator line of the PC/SC module's entry traces.
void TraceSeparateurPcsc();

// Restarts the trace library from the kept trace directory ("brimtrace.txt" as the
// default log file), or ends it when no directory is kept and tracing is active.
void DemarrageTraces();

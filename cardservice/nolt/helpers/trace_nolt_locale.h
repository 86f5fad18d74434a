// Lines of the card-management layer in category "NOLT", written with the trace
// library's pattern (lock, enabled test, one print, unlock). Priority 300 writes at
// ERROR, 400 at WARN, 600 at INFO, anything else at DEBUG.
#pragma once

constexpr const char* kCategorieNolt = "NOLT";

void TraceNoltLigne(int priorite, const char* format, ...) __attribute__((format(printf, 2, 3)));

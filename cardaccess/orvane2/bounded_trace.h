// Library lines formatted into a 256-byte buffer: a line that does not fit is
// replaced by its fixed text without the value (ending "...(débordement)").
#pragma once

#include <stdint.h>

constexpr int kTailleLigneBornee = 256;

void TraceBrimselBornee(uint16_t num_lect, int priorite, const char* texteDebordement, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

/*
 * Formats a library trace line into a fixed stack buffer and sends it, or sends its fixed overflow
 * text when the formatted line would not fit.
 */
#include "cardaccess/orvane2/bounded_trace.h"

#include <stdarg.h>
#include <stdio.h>

#include "cardaccess/core/library_trace.h"

void TraceBrimselBornee(uint16_t num_lect, int priorite, const char* texteDebordement, const char* format, ...)
{
    char ligne[kTailleLigneBornee];
    va_list arguments;
    va_start(arguments, format);
    const int longueur = vsnprintf(ligne, sizeof(ligne), format, arguments);
    va_end(arguments);
    // vsnprintf returns the full length it wanted, so 256 or more means the line was cut; a
    // negative value means formatting failed.
    if (longueur < 0 || longueur >= kTailleLigneBornee)
        TraceBrimsel(num_lect, priorite, "%s", texteDebordement);
    else
        TraceBrimsel(num_lect, priorite, "%s", ligne);
}

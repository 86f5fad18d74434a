/*
 * Formats one trace line into 1024 bytes, with longer lines cut by vsnprintf. It then makes the
 * enabled test and the print under the trace library's lock, in category NOLT.
 */
#include "cardservice/nolt/helpers/trace_nolt_locale.h"

#include <stdarg.h>
#include <stdio.h>

#include "trace/category.h"

void TraceNoltLigne(int priorite, const char* format, ...)
{
    char texte[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(texte, sizeof texte, format, arguments);
    va_end(arguments);
    log4c_trace_lock();
    switch (priorite) {
    case LOG4C_PRIORITY_ERROR:
        if (log4c_trace_is_enabled(kCategorieNolt, priorite)) log4c_trace_error("%s", texte);
        break;
    case LOG4C_PRIORITY_WARN:
        if (log4c_trace_is_enabled(kCategorieNolt, priorite)) log4c_trace_warn("%s", texte);
        break;
    case LOG4C_PRIORITY_INFO:
        if (log4c_trace_is_enabled(kCategorieNolt, priorite)) log4c_trace_info("%s", texte);
        break;
    // A priority that is not listed, DEBUG itself included, is tested and written at DEBUG.
    default:
        if (log4c_trace_is_enabled(kCategorieNolt, LOG4C_PRIORITY_DEBUG)) log4c_trace_debug("%s", texte);
        break;
    }
    log4c_trace_unlock();
}

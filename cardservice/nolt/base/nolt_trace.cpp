/*
 * Formats and prints the layer's trace lines in category "NOLT". Each of the three public calls
 * (plain line, entry line, exit line) passes its arguments to one writer. The writer drops lines
 * at or above the trace priority, takes the trace lock, checks that the category is enabled,
 * formats the text, and routes it by form and priority. Nothing thrown while formatting leaves the
 * writer.
 */
#include "cardservice/nolt/base/nolt_trace.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

enum class Forme { Ligne, Entree, Sortie };

// Holds the trace lock for one line, whatever happens while formatting.
class VerrouTrace {
public:
    // Locking in the constructor and unlocking in the destructor releases the lock on every return
    // and on a thrown exception.
    VerrouTrace() { log4c_trace_lock(); }
    ~VerrouTrace() { log4c_trace_unlock(); }
    VerrouTrace(const VerrouTrace&) = delete;
    VerrouTrace& operator=(const VerrouTrace&) = delete;
};

// The first pass with a null buffer only measures the length. It works on a copy because vsnprintf
// consumes the va_list, and the second pass needs the original.
std::string Formate(const char* format, va_list arguments)
{
    va_list copie;
    va_copy(copie, arguments);
    const int longueur = std::vsnprintf(nullptr, 0, format, copie);
    va_end(copie);
    // A failed or empty format gives an empty string rather than an error.
    if (longueur <= 0) return std::string();
    std::string texte(static_cast<std::size_t>(longueur) + 1, '\0');
    std::vsnprintf(texte.data(), texte.size(), format, arguments);
    texte.resize(static_cast<std::size_t>(longueur));
    return texte;
}

void Ecrit(Forme forme, int priorite, const char* format, va_list arguments) noexcept
{
    // Returns before taking the lock, so these priorities cost nothing.
    if (priorite >= LOG4C_PRIORITY_TRACE) return;
    try {
        VerrouTrace verrou;
        // The enabled check runs under the same lock as the print, so both see one configuration.
        if (!log4c_trace_is_enabled(kCategorieNolt, priorite)) return;
        const std::string texte = Formate(format, arguments);
        switch (forme) {
        case Forme::Entree: log4c_trace_in(priorite, "%s", texte.c_str()); return;
        case Forme::Sortie: log4c_trace_out(priorite, "%s", texte.c_str()); return;
        case Forme::Ligne: break;
        }
        // Priorities other than error, warn and info, such as 500, are all written as debug.
        switch (priorite) {
        case LOG4C_PRIORITY_ERROR: log4c_trace_error("%s", texte.c_str()); break;
        case LOG4C_PRIORITY_WARN: log4c_trace_warn("%s", texte.c_str()); break;
        case LOG4C_PRIORITY_INFO: log4c_trace_info("%s", texte.c_str()); break;
        default: log4c_trace_debug("%s", texte.c_str()); break;
        }
    } catch (...) {
        // A line that cannot be formatted is dropped; tracing never stops the layer.
    }
}

} // namespace

void NoltTrace(int priorite, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Ecrit(Forme::Ligne, priorite, format, arguments);
    va_end(arguments);
}

void NoltTraceEntree(int priorite, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Ecrit(Forme::Entree, priorite, format, arguments);
    va_end(arguments);
}

void NoltTraceSortie(int priorite, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Ecrit(Forme::Sortie, priorite, format, arguments);
    va_end(arguments);
}

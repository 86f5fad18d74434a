/*
 * Each trace call's printf arguments are formatted into a string, and its priority is mapped to
 * one the trace library writes. The line is then printed under the trace lock, either in category
 * BRIMSEL with the reader-number column or as a plain line in BRIMPCSC. The variadic entry points
 * differ only in the print they use (plain, entry, or exit with or without a code) and in the
 * category. DemarrageTraces starts or stops the trace library from the directory kept in
 * G_Brimsel.
 */
#include "cardaccess/core/library_trace.h"

#include <stdarg.h>
#include <stdio.h>

#include <string>

#include "cardaccess/core/globals.h"
#include "trace/category.h"

namespace {

// The trace library writes at 300, 400, 600 and 700 only; 800 is never written.
int NiveauEcrit(int priorite)
{
    // Any priority outside the four named ones becomes DEBUG, so an unknown value is never passed
    // through to the trace library.
    switch (priorite) {
    case LOG4C_PRIORITY_ERROR:
    case LOG4C_PRIORITY_WARN:
    case LOG4C_PRIORITY_INFO:
    case LOG4C_PRIORITY_TRACE: return priorite;
    default: return LOG4C_PRIORITY_DEBUG;
    }
}

std::string Formate(const char* format, va_list arguments)
{
    va_list copie;
    va_copy(copie, arguments);
    // A first vsnprintf on a copy only measures the text, because a va_list cannot be reused once
    // consumed; the original list is consumed once, by the second call.
    const int longueur = vsnprintf(nullptr, 0, format, copie);
    va_end(copie);
    // A formatting error (negative length) and an empty text both give an empty string.
    if (longueur <= 0) return std::string();
    // One extra byte is needed for the terminator vsnprintf writes, and the resize then drops it.
    // For "%d" with 42 the length is 2, the buffer 3 and the result "42".
    std::string texte(static_cast<size_t>(longueur) + 1, '\0');
    vsnprintf(texte.data(), texte.size(), format, arguments);
    texte.resize(static_cast<size_t>(longueur));
    return texte;
}

void EcritAuNiveau(int niveau, int num, const char* texte)
{
    switch (niveau) {
    // "%c%2d%*c%s" with 9, num, 1, 9 prints a tab, the number right-aligned on two columns, a tab
    // padded to width 1, then the text; reader 5 gives "\t 5\ttext".
    case LOG4C_PRIORITY_ERROR: log4c_trace_error("%c%2d%*c%s", 9, num, 1, 9, texte); break;
    case LOG4C_PRIORITY_WARN: log4c_trace_warn("%c%2d%*c%s", 9, num, 1, 9, texte); break;
    case LOG4C_PRIORITY_INFO: log4c_trace_info("%c%2d%*c%s", 9, num, 1, 9, texte); break;
    default: log4c_trace_debug("%c%2d%*c%s", 9, num, 1, 9, texte); break;
    }
}

enum class Forme { Ligne, Entree, Sortie };

void EcritLigneBrimsel(Forme forme, uint16_t num_lect, int priorite, const std::string& texte,
                       const CodeRetourBrimsel* resultat)
{
    const int niveau = NiveauEcrit(priorite);
    // Lines at or above the TRACE level are dropped here, before the lock is taken.
    if (niveau >= LOG4C_PRIORITY_TRACE) return;
    // Once taken, the lock is released on every path, including when the category is not enabled
    // at this level.
    log4c_trace_lock();
    if (log4c_trace_is_enabled(kCategorieBrimsel, niveau)) {
        const int num = num_lect;
        switch (forme) {
        case Forme::Ligne: EcritAuNiveau(niveau, num, texte.c_str()); break;
        case Forme::Entree: log4c_trace_in(niveau, "%c%2d%*c%s", 9, num, 1, 9, texte.c_str()); break;
        case Forme::Sortie:
            // Only TraceSortieBrimsel passes a result; the exit line without a code has no " (ret
            // = ...)" suffix.
            if (resultat)
                log4c_trace_out(niveau, "%c%2d%*c%s (ret = 0x%04hx)", 9, num, 1, 9, texte.c_str(), *resultat);
            else
                log4c_trace_out(niveau, "%c%2d%*c%s", 9, num, 1, 9, texte.c_str());
            break;
        }
    }
    log4c_trace_unlock();
}

void EcritLignePcsc(int priorite, const std::string& texte)
{
    const int niveau = NiveauEcrit(priorite);
    if (niveau >= LOG4C_PRIORITY_TRACE) return;
    log4c_trace_lock();
    if (log4c_trace_is_enabled(kCategoriePcsc, niveau)) {
        // Plain lines carry no reader column, and the text goes through "%s" so that a % inside it
        // is not read as a conversion.
        switch (niveau) {
        case LOG4C_PRIORITY_ERROR: log4c_trace_error("%s", texte.c_str()); break;
        case LOG4C_PRIORITY_WARN: log4c_trace_warn("%s", texte.c_str()); break;
        case LOG4C_PRIORITY_INFO: log4c_trace_info("%s", texte.c_str()); break;
        default: log4c_trace_debug("%s", texte.c_str()); break;
        }
    }
    log4c_trace_unlock();
}

} // namespace

void TraceBrimsel(uint16_t num_lect, int priorite, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The text is formatted even when the level check then drops the line.
    const std::string texte = Formate(format, arguments);
    va_end(arguments);
    EcritLigneBrimsel(Forme::Ligne, num_lect, priorite, texte, nullptr);
}

void TraceEntreeBrimsel(uint16_t num_lect, int priorite, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string texte = Formate(format, arguments);
    va_end(arguments);
    EcritLigneBrimsel(Forme::Entree, num_lect, priorite, texte, nullptr);
}

void TraceSortieBrimsel(uint16_t num_lect, int priorite, CodeRetourBrimsel resultat, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string texte = Formate(format, arguments);
    va_end(arguments);
    EcritLigneBrimsel(Forme::Sortie, num_lect, priorite, texte, &resultat);
}

void TraceSortieBrimselSansCode(uint16_t num_lect, int priorite, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string texte = Formate(format, arguments);
    va_end(arguments);
    EcritLigneBrimsel(Forme::Sortie, num_lect, priorite, texte, nullptr);
}

void TracePcsc(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string texte = Formate(format, arguments);
    va_end(arguments);
    EcritLignePcsc(LOG4C_PRIORITY_DEBUG, texte);
}

void TracePcscNiveau(int priorite, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string texte = Formate(format, arguments);
    va_end(arguments);
    EcritLignePcsc(priorite, texte);
}

void TraceAtr(const uint8_t* atr, size_t longueur)
{
    TracePcsc("\t\tLongueur ATR = %lu", static_cast<unsigned long>(longueur));
    std::string ligne = "\t\tATR = ";
    char octet[4];
    // A null ATR still prints the length line, followed by an empty "ATR = " line.
    for (size_t i = 0; atr && i < longueur; ++i) {
        // The 4-byte buffer holds a space, two hex digits and the terminator, so the bytes 3B 00
        // append " 3B 00".
        snprintf(octet, sizeof octet, " %02X", atr[i]);
        ligne += octet;
    }
    EcritLignePcsc(LOG4C_PRIORITY_DEBUG, ligne);
}

void TraceSeparateurPcsc()
{
    TracePcsc("------------------------------------------------------------------------------");
}

void DemarrageTraces()
{
    // Without a kept directory, tracing is ended only when it is active, so repeated calls without
    // a directory do nothing more.
    if (G_Brimsel.repertoireTrace[0] != '\0')
        log4c_trace_init(G_Brimsel.repertoireTrace, "brimtrace.txt");
    else if (log4c_trace_is_active())
        log4c_trace_fini();
}

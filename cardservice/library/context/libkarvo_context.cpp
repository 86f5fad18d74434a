/*
 * Forwards the library's trace lines to the client's call-back. Formatting goes through one static
 * buffer that every caller shares, so it relies on callers holding the library mutex.
 */
#include "cardservice/library/context/libkarvo_context.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// One buffer for every formatted line of the library; used under the library mutex.
char tamponFormat[kTailleJeton];

} // namespace

void TracerLigne(const LibKarvoContext* contexte, int priorite, const char* ligne) noexcept
{
    // A client without a trace call-back simply gets no lines.
    if (contexte == nullptr || contexte->relaisTrace == nullptr || ligne == nullptr) return;
    contexte->relaisTrace(priorite, kSourceTrace, ligne);
}

void TracerFormat(const LibKarvoContext* contexte, int priorite, const char* format, ...) noexcept
{
    if (contexte == nullptr || format == nullptr) return;
    std::memset(tamponFormat, 0, sizeof tamponFormat);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(tamponFormat, sizeof tamponFormat, format, arguments);
    va_end(arguments);
    TracerLigne(contexte, priorite, tamponFormat);
}

void TracerEntree(const LibKarvoContext* contexte, const char* nom) noexcept
{
    TracerFormat(contexte, kPrioriteDebug, "%s%s", "==> ", nom);
}

void TracerSortie(const LibKarvoContext* contexte, const char* nom, LibKarvoErrorCode resultat) noexcept
{
    // %04X pads to four digits: 256 gives (0100), and kErreurChargementTorvex gives (8FFF).
    TracerFormat(contexte, kPrioriteDebug, "%s%s%s%04X%s", "<== ", nom, " (", static_cast<unsigned>(resultat), ")");
}

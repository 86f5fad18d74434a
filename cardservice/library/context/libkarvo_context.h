// The per-client context of the library (the record behind the client's handle) and
// the forwarding of the library's own trace lines to the client's trace call-back.
//
// The exports write no line to the trace library: every line of the exports and of the
// token steps goes, with the source name "LIBKARVO", to the call-back the client gave.
#pragma once

#include <cstdint>

#include "cardservice/library/context/libkarvo_codes.h"

// Bit 0 of the mask: the library works without the CPS. The public header gives the
// same definition.
#ifndef MASK_SANS_CPS
#define MASK_SANS_CPS 0x1
#endif

extern "C" {
// The client's call-backs; the public header declares the same types.
typedef int (*LibKarvoChoixCpsCallback)(const char* const* candidates, int count);
typedef int (*LibKarvoChoixOrvaneCallback)(const char* const* candidates, int count);
typedef int (*LibKarvoTraceCallback)(int priority, const char* source, const char* line);
}

// A CPS coupler of the reader-access manager, kept by the reader candidates.
struct CoupleurTorvex;

inline constexpr int kTailleTexteContexte = 256;
inline constexpr int kTailleJeton = 8000; // each token output, the certificate and the format buffer

// Priorities of the forwarded lines.
inline constexpr int kPrioriteErreur = 300;
inline constexpr int kPrioriteDebug = 700; // entry, exit and progress lines
inline constexpr int kPrioriteTrace = 800; // the plain XML of a token

// Source name handed with every forwarded line.
inline constexpr const char* kSourceTrace = "LIBKARVO";

struct LibKarvoContext {
    LibKarvoChoixCpsCallback choixCps;
    LibKarvoChoixOrvaneCallback choixOrvane;
    LibKarvoTraceCallback relaisTrace;
    std::int32_t masque;
    std::uint8_t cpsSurTorvex; // 1 when the kept CPS reader is a coupler of the manager
    char ressourceCps[kTailleTexteContexte];
    char ressourceOrvane[kTailleTexteContexte];
    char identiteCps[kTailleTexteContexte];
    char nirOrvane[kTailleTexteContexte];
    std::uint16_t nbCoupleurs;
    CoupleurTorvex* coupleurs; // owned; null when there is none
    char versionBibliotheque[kTailleTexteContexte];
    char versionNolt[kTailleTexteContexte];
    char versionPkcs11[kTailleTexteContexte];
    char jetonCompresse[kTailleJeton];
    char jetonReduitCompresse[kTailleJeton];
    std::uint8_t certificatCps[kTailleJeton];
};

// Hands a ready line to the client's trace call-back as (priority, "LIBKARVO", line);
// nothing when the context or its call-back is null.
void TracerLigne(const LibKarvoContext* contexte, int priorite, const char* ligne) noexcept;

// Formats a line (at most 7,999 characters, longer lines are cut) into the library's one
// format buffer and hands it to TracerLigne; nothing when the context is null. The
// buffer is shared by every caller: callers hold the library mutex.
void TracerFormat(const LibKarvoContext* contexte, int priorite, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));

// The entry line of an export or a step: "==> " name, at 700.
void TracerEntree(const LibKarvoContext* contexte, const char* nom) noexcept;

// The exit line of an export or a step: "<== " name " (" result as four upper-case
// hexadecimal digits ")", at 700.
void TracerSortie(const LibKarvoContext* contexte, const char* nom, LibKarvoErrorCode resultat) noexcept;

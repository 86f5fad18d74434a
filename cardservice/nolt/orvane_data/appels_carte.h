// The frame of each call into the card access library: a start line and an end line
// with the result, at DEBUG in category "NOLT".
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardservice/nolt/base/nolt_codes.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "trace/category.h"

template <typename Appel>
CodeRetourBrimsel AppelCarte(const char* nom, Appel appel)
{
    NoltTrace(LOG4C_PRIORITY_DEBUG, "API = %s start ... ", nom);
    const CodeRetourBrimsel code = appel();
    NoltTrace(LOG4C_PRIORITY_DEBUG, "API = %s end ... code retour : 0x%hx", nom, code);
    return code;
}

// The card access library's warning bits that make an Orvane card unusable: saturated,
// invalidated, a non-zero general-information flags word, a zero update date, or both
// wrong-code bits (blocked).
constexpr bool AvertissementsRejet(unsigned code)
{
    return (code & (BRIM_AVERT_SATUREE | BRIM_AVERT_INVALIDEE | BRIM_AVERT_INFOGEN | BRIM_AVERT_DATE_MAJ_NULLE)) != 0 ||
           (code & BRIM_AVERT_BLOQUEE) == BRIM_AVERT_BLOQUEE;
}

// The card access library's answer when a zone search reaches the end of the table.
constexpr CodeRetourBrimsel kZoneAbsente = 99;
// Zone search modes of V1_Premiere and V1_Suivante.
constexpr uint16_t kRechercheZone = 1;
constexpr uint16_t kRechercheZoneChainage = 2;
// The chaining value of the card-level zones.
constexpr uint16_t kChainageCarte = 0xFF;

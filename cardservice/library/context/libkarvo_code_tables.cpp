/*
 * Translates result codes through three constant tables searched linearly. Card-management codes
 * fold into library codes by inclusive ranges, and each library code maps to a French text and to
 * the online service's code. Codes absent from a table fall back to 1 or to the unknown-error
 * text, so none of the functions fails.
 */
#include "cardservice/library/context/libkarvo_code_tables.h"

#include <cstdint>
#include <iterator>

namespace {

struct LigneCode {
    LibKarvoErrorCode code;
    const char* texte;
    int codeVeltri;
};

constexpr const char* kInconnue = "Erreur inconnue";

// The first row with the code wins. KARVO_ERR_REINIT_TRACES shares the unknown-error text, and the
// service code 0xF001 stands for both no resource and no CPS.
constexpr LigneCode kCodes[] = {
    {KARVO_OK, "OK", 0},
    {KARVO_ERR_INCONNUE, kInconnue, 1},
    {KARVO_ERR_NON_INITIALISE, "Erreur: libKarvo non initialisee", 1},
    {KARVO_ERR_PARAMETRE, "Erreur: parametre invalide", 1},
    {KARVO_ERR_INIT_LIBKARVO, "Erreur lors de la l'initialisation de la libKarvo", 1},
    {KARVO_ERR_INIT_NOLT, "Erreur lors de la l'initialisation de NOLT", 1},
    {KARVO_ERR_PKCS11, "Erreur lors de la recuperation de la PKCS11", 1},
    {KARVO_ERR_REINIT_TRACES, kInconnue, 1},
    {KARVO_ERR_AUCUNE_RESSOURCE, "Erreur: aucune ressource detectee", 0xF001},
    {KARVO_ERR_AUCUNE_CPS, "Erreur: aucune CPS detectee", 0xF001},
    {KARVO_ERR_AUCUNE_ORVANE, "Erreur: aucune Orvane detectee", 0xF011},
    {KARVO_ERR_CPS_NON_SELECTIONNEE, "Erreur: aucune CPS selectionnee", 0xF004},
    {KARVO_ERR_ORVANE_NON_SELECTIONNEE, "Erreur: aucune Orvane selectionnee", 0xF014},
    {KARVO_ERR_LECTURE_CPS, "Erreur lors de la lecture de la CPS", 0xF004},
    {KARVO_ERR_LECTURE_ORVANE, "Erreur lors de la lecture de la Orvane", 2},
    {KARVO_ERR_SIGNATURE_ORVANE, "Erreur lors de la signature de la Orvane", 2},
    {KARVO_ERR_NATURES_DIFFERENTES, "Erreur: la nature de la CPS et de la Orvane differe", 0xF026},
    {KARVO_ERR_COMPRESSION_JETON, "Erreur lors de la compression du jeton", 3},
    {KARVO_ERR_CPS_BLOQUEE, "Erreur: CPS bloquee", 0xF002},
    {KARVO_ERR_CPS_INVALIDE, "Erreur: CPS invalide", 0xF004},
    {KARVO_ERR_ORVANE_INVALIDE, "Erreur: Orvane invalide", 0xF014},
};

const LigneCode* Ligne(LibKarvoErrorCode code)
{
    for (const LigneCode& ligne : kCodes)
        if (ligne.code == code) return &ligne;
    return nullptr;
}

// Card-management codes by the library code they fold into.
struct LigneNolt {
    std::uint16_t premier;
    std::uint16_t dernier;
    LibKarvoErrorCode code;
};

// Bounds are inclusive: 0xA003 falls in 0xA002..0xA004 and gives KARVO_ERR_CPS_INVALIDE, 513.
// Codes between the ranges, such as 0xA00C, give 1.
constexpr LigneNolt kCodesNolt[] = {
    {0x0000, 0x0000, KARVO_OK},
    {0xA000, 0xA000, KARVO_ERR_AUCUNE_CPS},
    {0xA100, 0xA100, KARVO_ERR_AUCUNE_CPS},
    {0xA200, 0xA200, KARVO_ERR_AUCUNE_CPS},
    {0xA001, 0xA001, KARVO_ERR_CPS_BLOQUEE},
    {0xA201, 0xA201, KARVO_ERR_CPS_BLOQUEE},
    {0xA002, 0xA004, KARVO_ERR_CPS_INVALIDE},
    {0xA202, 0xA204, KARVO_ERR_CPS_INVALIDE},
    {0xA005, 0xA006, KARVO_ERR_LECTURE_CPS},
    {0xA205, 0xA20A, KARVO_ERR_LECTURE_CPS},
    {0xA007, 0xA007, KARVO_ERR_AUCUNE_ORVANE},
    {0xA101, 0xA101, KARVO_ERR_AUCUNE_ORVANE},
    {0xA008, 0xA009, KARVO_ERR_ORVANE_INVALIDE},
    {0xA00A, 0xA00B, KARVO_ERR_LECTURE_ORVANE},
    {0xA013, 0xA013, KARVO_ERR_PKCS11},
    {0xA20E, 0xA20E, KARVO_ERR_PKCS11},
    {0xA115, 0xA116, KARVO_ERR_SIGNATURE_ORVANE},
};

} // namespace

LibKarvoErrorCode ConvertirErreurNolt(int codeNolt) noexcept
{
    // Higher bits are dropped before the search: 0x1A001 becomes 0xA001 and gives
    // KARVO_ERR_CPS_BLOQUEE, while -1 becomes 0xFFFF, which no row covers.
    const auto code = static_cast<std::uint16_t>(codeNolt & 0xFFFF);
    for (const LigneNolt& ligne : kCodesNolt)
        if (code >= ligne.premier && code <= ligne.dernier) return ligne.code;
    return KARVO_ERR_INCONNUE;
}

const char* TexteErreurLibKarvo(LibKarvoErrorCode code) noexcept
{
    const LigneCode* ligne = Ligne(code);
    return ligne != nullptr ? ligne->texte : kInconnue;
}

int CodeErreurVeltri(LibKarvoErrorCode code) noexcept
{
    const LigneCode* ligne = Ligne(code);
    // An unnamed code gives 1, the same value as KARVO_ERR_INCONNUE's service code.
    return ligne != nullptr ? ligne->codeVeltri : 1;
}

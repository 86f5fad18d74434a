#include "cardservice/nolt/base/nolt_conversion.h"

#include <array>
#include <vector>

#include "cardaccess/api/lecteurs.h"
#include "cardservice/nolt/base/nolt_trace.h"

namespace {

// A row of the table: the low bytes it covers and its answer per column. A column of 0
// stands for "the CPS columns by warning mode" (the ERROR line's number then applies).
struct LigneConversion {
    std::vector<std::uint8_t> octets;
    NOLT_ERROR cpsWarning;
    NOLT_ERROR cpsErreur;
    NOLT_ERROR orvane;
    NOLT_ERROR inconnue;
    bool numeroteCpsInvalide; // the warning answer writes "Erreur CPS invalide ... N°<n>"
};

// The rows that depend on the card kind. The Orvane card's 144 and 160 (format errors
// of its data) are an invalid Orvane card, not an invalid CPS.
constexpr NOLT_ERROR kCommeCps = 0;
const std::array<LigneConversion, 5> kLignesParType = {{
    {{32, 34, 35, 36, 68, 99, 100},
     NOLT_WAR_CPS_INVALIDE,
     NOLT_ERR_CPS_INVALIDE,
     NOLT_ERR_ORV_INVALIDE,
     NOLT_ERR_CARTE_INVALIDE,
     true},
    {{66}, NOLT_WAR_CPS_ABS, NOLT_ERR_CPS_ABS, NOLT_ERR_ORV_ABS, NOLT_ERR_CARTE_ABS, false},
    {{67}, NOLT_WAR_CPS_ARRACHEE, NOLT_ERR_CPS_ARRACHEE, NOLT_ERR_ORV_ABS, NOLT_ERR_CARTE_ABS, false},
    {{144, 160}, NOLT_WAR_CPS_INVALIDE, NOLT_ERR_CPS_INVALIDE, NOLT_ERR_ORV_INVALIDE, kCommeCps, true},
    {{181}, NOLT_ERR_RESSOURCE_CPS, NOLT_ERR_RESSOURCE_CPS, NOLT_ERR_RESSOURCE_ORV, NOLT_ERR_RESSOURCE, false},
}};

// Rows with one answer for every kind.
struct LigneCommune {
    std::vector<std::uint8_t> octets;
    NOLT_ERROR code;
};
const std::array<LigneCommune, 5> kLignesCommunes = {{
    {{33, 97, 128, 129, 130, 131, 134}, NOLT_ERR_ORV_INVALIDE},
    {{65}, NOLT_ERR_ECHANGE},
    {{133}, NOLT_ERR_ORV_NON_AUTHENTIQUE},
    {{177}, NOLT_ERR_EMUL_SESSION},
    {{178}, NOLT_ERR_EMUL_EXCLU},
}};

// The number the warning line gives each code of the invalid-CPS rows.
int NumeroCpsInvalide(std::uint8_t octet)
{
    static constexpr std::array<std::uint8_t, 9> kOrdre = {32, 34, 35, 36, 68, 99, 100, 144, 160};
    for (std::size_t i = 0; i < kOrdre.size(); ++i)
        if (kOrdre[i] == octet) return static_cast<int>(i) + 1;
    return 0;
}

bool Couvre(const std::vector<std::uint8_t>& octets, std::uint8_t octet)
{
    for (std::uint8_t o : octets)
        if (o == octet) return true;
    return false;
}

NOLT_ERROR ColonneCps(const LigneConversion& ligne, std::uint8_t octet, std::uint16_t mode_warning)
{
    if (mode_warning == 1) {
        if (ligne.numeroteCpsInvalide)
            NoltErreur("Erreur CPS invalide (NOLT_WAR_CPS_INVALIDE) N\xB0%d", NumeroCpsInvalide(octet));
        return ligne.cpsWarning;
    }
    if (mode_warning == 0) return ligne.cpsErreur;
    return NOLT_ERR_INTERNE;
}

// The detail of a reader-module error. A failure never converts to success: a detail
// of 0 (the module's error already reset by a later call) is an internal error.
NOLT_ERROR DetailModule(std::uint16_t num_lect)
{
    NoltDebug("API = GEST_RecupErreur start ... ");
    std::uint16_t detail = 0;
    const CodeRetourBrimsel resultat = GEST_RecupErreur(num_lect, &detail);
    NoltDebug("API = GEST_RecupErreur end ... code retour : 0x%hx", resultat);
    return resultat == BRIM_OK && detail != 0 ? detail : NOLT_ERR_INTERNE;
}

} // namespace

NOLT_ERROR usConvCRBRM_CRNOLT(std::uint16_t code, std::uint16_t num_lect, std::uint16_t type_carte,
                              std::uint16_t mode_warning)
{
    if (code == 0) return NOLT_OK;
    const std::uint8_t octet = static_cast<std::uint8_t>(code & 0xFF);

    for (const LigneConversion& ligne : kLignesParType) {
        if (!Couvre(ligne.octets, octet)) continue;
        switch (type_carte) {
        case kConvCarteCps: return ColonneCps(ligne, octet, mode_warning);
        case kConvCarteOrvane: return ligne.orvane == kCommeCps ? ColonneCps(ligne, octet, mode_warning) : ligne.orvane;
        case kConvCarteInconnue:
            return ligne.inconnue == kCommeCps ? ColonneCps(ligne, octet, mode_warning) : ligne.inconnue;
        default: return code;
        }
    }
    for (const LigneCommune& ligne : kLignesCommunes)
        if (Couvre(ligne.octets, octet)) return ligne.code;

    if (octet == 176) {
        NoltDebug("La librairie PC/SC n est pas installee");
        return NOLT_ERR_PCSC_ABSENT;
    }
    if (octet == 192) return DetailModule(num_lect);
    return NOLT_ERR_INTERNE;
}

#include "cardservice/nolt/api/nolt_ouvriers.h"

#include "cardservice/nolt/base/nolt_trace.h"

NOLT_ERROR NoltOuvrierAbsent(const char* nom)
{
    NoltErreur("Fonction %s non disponible", nom);
    return NOLT_ERR_INTERNE;
}

// The virtual card mode is not built into this library yet: it is never active.
NOLT_ERROR NoltInitCarteVirtuelle() { return NOLT_WAR_CARTE_VIRTUELLE; }
std::optional<std::string> NoltFichierConfigurationVirtuel() { return std::nullopt; }
void NoltOublierCarteVirtuelleNolt() {}

// Kept apart: the one file of the library's context that names the layer's functions.
#include "cardservice/library/context/nolt_appels.h"

#include "cardservice/nolt/api/nolt_api.h"

const NoltAppels& NoltAppelsReels()
{
    static const NoltAppels appels{
        NOLT_Init,
        NOLT_Terminer,
        NOLT_ListeLecteurs,
        NOLT_ControlePresenceCarteCPS,
        NOLT_ControlePresenceCarteOrvane,
        NOLT_InfosCarte,
        NOLT_LireCPS,
        NOLT_LireCertificatCPS,
        NOLT_LireConfig,
        NOLT_LireOrvane,
        NOLT_CalculerCryptogrammeOrvane,
        NOLT_LibererRessource,
    };
    return appels;
}

/*
 * Builds the card access library's own function table once in a function-local static.
 * g_appelsCarteCps starts as a copy of it, so a test can overwrite entries in the global and
 * restore them from AppelsCarteCpsBrimsel().
 */
#include "cardservice/nolt/cps/cps_appels_carte.h"

const AppelsCarteCps& AppelsCarteCpsBrimsel()
{
    // The initialisers are positional: their order must match the field order of AppelsCarteCps.
    static const AppelsCarteCps brimsel = {
        ::L_On,
        ::L_Etat,
        ::L_Entrant,
        ::L_Sortant,
        ::M_Mst,
        ::M_TypeCarte,
        ::M_InfoGen,
        ::C_Me1Me2,
        ::CPS_ControleCache,
        ::CPS_Code,
        ::CPS_ControleAccess,
        ::CPS_ChargementCache,
        ::CPS_Lecture_InfoCarte,
        ::CPS_Lecture_IdentPS,
        ::CPS_Lecture_SitExe,
        ::CPS_Lecture_SitFact,
        ::GEST_LireContexte,
        ::GEST_RecupErreur,
    };
    return brimsel;
}

AppelsCarteCps g_appelsCarteCps = AppelsCarteCpsBrimsel();

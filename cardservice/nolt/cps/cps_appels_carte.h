// The card access library's functions that the CPS workers call, bound through one
// table so that a test can answer codes no card simulator reaches (warning bits, a
// terminal reboot, a card torn out between two calls). The table holds the library's
// own functions unless a test swaps it.
#pragma once

#include "cardaccess/api/cartes.h"
#include "cardaccess/api/lecteurs.h"

struct AppelsCarteCps {
    decltype(&::L_On) L_On;
    decltype(&::L_Etat) L_Etat;
    decltype(&::L_Entrant) L_Entrant;
    decltype(&::L_Sortant) L_Sortant;
    decltype(&::M_Mst) M_Mst;
    decltype(&::M_TypeCarte) M_TypeCarte;
    decltype(&::M_InfoGen) M_InfoGen;
    decltype(&::C_Me1Me2) C_Me1Me2;
    decltype(&::CPS_ControleCache) CPS_ControleCache;
    decltype(&::CPS_Code) CPS_Code;
    decltype(&::CPS_ControleAccess) CPS_ControleAccess;
    decltype(&::CPS_ChargementCache) CPS_ChargementCache;
    decltype(&::CPS_Lecture_InfoCarte) CPS_Lecture_InfoCarte;
    decltype(&::CPS_Lecture_IdentPS) CPS_Lecture_IdentPS;
    decltype(&::CPS_Lecture_SitExe) CPS_Lecture_SitExe;
    decltype(&::CPS_Lecture_SitFact) CPS_Lecture_SitFact;
    decltype(&::GEST_LireContexte) GEST_LireContexte;
    decltype(&::GEST_RecupErreur) GEST_RecupErreur;
};

// The card access library's own functions.
const AppelsCarteCps& AppelsCarteCpsBrimsel();

// The table in use by the CPS workers.
extern AppelsCarteCps g_appelsCarteCps;

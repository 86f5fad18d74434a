#include "cardaccess/card_functions/card_frame.h"

#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/reader_functions/reader_modules.h"
#include "trace/category.h"

CodeRetourBrimsel SortieCarte(uint16_t num_lect, const char* texte, CodeRetourBrimsel resultat)
{
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "%s", texte);
    return resultat;
}

CodeRetourBrimsel ControlesAvantTravail(uint16_t num_lect, const ControlesCarte& controles)
{
    if (!G_Brimsel.initialise) return BRIM_ERR_NON_INITIALISE;
    if (!controles.argumentsPresents) return BRIM_ERR_PARAMETRE;
    const CodeRetourBrimsel resultat = controles.gate ? controles.gate(num_lect) : usVerifNumLecteur(num_lect);
    if (resultat != BRIM_OK) return resultat;
    if (controles.effaceErreur) EffaceDerniereErreur(num_lect);
    return BRIM_OK;
}

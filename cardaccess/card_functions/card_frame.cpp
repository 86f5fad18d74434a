/*
 * Lets each card function trace its exit, test or forget a card pull through the reader's module,
 * and run its checks before the work. The checks run in a fixed order: initialised flag,
 * arguments, the gate (or the plain reader-number check when none is set), then the optional clear
 * of the error detail. A missing module or hook reads as no pull.
 */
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

bool CarteRetiree(uint16_t num_lect)
{
    const ModuleLecteur* module = ModuleDuType(TypeDuLecteur(num_lect));
    return module && module->CarteRetiree && module->CarteRetiree(num_lect);
}

void OublieRetrait(uint16_t num_lect)
{
    const ModuleLecteur* module = ModuleDuType(TypeDuLecteur(num_lect));
    if (module && module->OublieRetrait) module->OublieRetrait(num_lect);
}

CodeRetourBrimsel ResultatSelonRetrait(uint16_t num_lect, CodeRetourBrimsel resultat)
{
    // Only the low byte is the error: 0x0805 with a pull seen becomes 0x0842, keeping its 0x08
    // warning.
    const CodeRetourBrimsel erreur = resultat & 0xFF;
    // Success, an error that already says absent, or no pull leaves the result as it is; the
    // module is asked last, so a success never queries it.
    if (erreur == 0 || erreur == BRIM_ERR_CARTE_ABSENTE || !CarteRetiree(num_lect)) return resultat;
    // The warning bits above the error byte stay, as on any other failure.
    return static_cast<CodeRetourBrimsel>((resultat & 0xFF00) | BRIM_ERR_CARTE_ABSENTE);
}

CodeRetourBrimsel ControlesAvantTravail(uint16_t num_lect, const ControlesCarte& controles)
{
    if (!G_Brimsel.initialise) return BRIM_ERR_NON_INITIALISE;
    if (!controles.argumentsPresents) return BRIM_ERR_PARAMETRE;
    // A gate replaces the reader-number check rather than adding to it, so each gate must check
    // the number itself.
    const CodeRetourBrimsel resultat = controles.gate ? controles.gate(num_lect) : usVerifNumLecteur(num_lect);
    if (resultat != BRIM_OK) return resultat;
    // The clear comes only after the gate passes, so a refused call keeps the reader's previous
    // error detail.
    if (controles.effaceErreur) EffaceDerniereErreur(num_lect);
    return BRIM_OK;
}

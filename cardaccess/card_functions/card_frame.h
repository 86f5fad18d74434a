// The frame every card function runs: entry line, initialised flag, argument checks,
// the family's gate, the clear of the reader's last error detail, the work, exit line.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

// A failure (an error in the low byte) answered as 66, its warning bits kept, when the
// reader's module found the card pulled out during the call, whatever step met it; any
// other result as it is.
CodeRetourBrimsel ResultatSelonRetrait(uint16_t num_lect, CodeRetourBrimsel resultat);
// Whether the reader's module found the card pulled out since its error was cleared, or
// since OublieRetrait.
bool CarteRetiree(uint16_t num_lect);
// Forgets a pull an earlier call met, so that it speaks of the coming call alone: for a
// card function that reads the mark without clearing the reader's error detail.
void OublieRetrait(uint16_t num_lect);

// The exit line "<texte> (ret = 0x....)" at DEBUG, and the result.
CodeRetourBrimsel SortieCarte(uint16_t num_lect, const char* texte, CodeRetourBrimsel resultat);

// What a card function checks before its work, in this order.
struct ControlesCarte {
    bool argumentsPresents = true;                          // false: 101
    CodeRetourBrimsel (*gate)(uint16_t num_lect) = nullptr; // reader check and family gate
    bool effaceErreur = true;                               // clear the reader's last error detail
};

// Runs the checks (the initialised flag first: 96), then `travail`; writes the exit line
// with `texte` and returns the result.
template <typename Travail>
CodeRetourBrimsel CadreCarte(uint16_t num_lect, const char* texte, const ControlesCarte& controles, Travail travail);

// The checks without the exit line: 0 when the work may run.
CodeRetourBrimsel ControlesAvantTravail(uint16_t num_lect, const ControlesCarte& controles);

template <typename Travail>
CodeRetourBrimsel CadreCarte(uint16_t num_lect, const char* texte, const ControlesCarte& controles, Travail travail)
{
    const CodeRetourBrimsel resultat = ControlesAvantTravail(num_lect, controles);
    if (resultat != BRIM_OK) return SortieCarte(num_lect, texte, resultat);
    const CodeRetourBrimsel fait = travail();
    // Only a call that cleared the reader's error knows that the pull happened during it.
    return SortieCarte(num_lect, texte, controles.effaceErreur ? ResultatSelonRetrait(num_lect, fait) : fait);
}

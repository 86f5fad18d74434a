#include "cardaccess/readers/exchange_message.h"

namespace {

// Entries 0-7 by the CR's low three bits, 8-11 by 8 plus the card state's low two bits.
const char* const kTextes[12] = {
    "OK",
    "Carte Muette",
    "Carte Hors-tension",
    "Erreur longueur instruction carte",
    "Carte deja sous tension",
    "Frequence invalide",
    "Erreur de compteur",
    "Carte absente",
    "Carte absente",
    "Carte hors-tension",
    "Carte presente",
    "Carte sous tension",
};

} // namespace

const char* TexteCompteRendu(uint8_t cr)
{
    return kTextes[cr & 0x07];
}

const char* TexteEtatCarte(uint8_t etat)
{
    return kTextes[8 + (etat & 0x03)];
}

/*
 * Forwards the command set's reads and writes of the per-reader CPS card record to CarteCps. A
 * reader without a record costs nothing: the setters do nothing, the flag accessor returns null,
 * and the getters read a static zero-initialised record instead, so the pointers they return are
 * never null.
 */
#include "cardaccess/cps/cps_card_link.h"

#include "cardaccess/cards/card_data.h"
#include "cardaccess/cards/status_judges.h"
#include "util/bcd_hex.h"

namespace {

// Zero-initialised, so its texts and serial bytes are all zeros.
const DonneesCarteCps kCarteVide{};

const DonneesCarteCps& CarteOuVide(uint16_t num_lect)
{
    const DonneesCarteCps* carte = CarteCps(num_lect);
    return carte ? *carte : kCarteVide;
}

} // namespace

uint16_t* DrapeauxCacheCps(uint16_t num_lect)
{
    DonneesCarteCps* carte = CarteCps(num_lect);
    return carte ? carte->drapeauxCache : nullptr;
}

void GardeNumeroSerieCps(uint16_t num_lect, uint32_t numeroSerie)
{
    DonneesCarteCps* carte = CarteCps(num_lect);
    if (carte == nullptr) return;
    UIntToDecimalText(numeroSerie, carte->texteNumeroSerie, 20);
    WriteU32Be(numeroSerie, carte->numeroSerie);
    // Set last, once both forms of the number are stored.
    carte->drapeauxCache[kDrapeauNumSerieCps] = 1;
}

const char* TexteNumeroSerieCps(uint16_t num_lect)
{
    return CarteOuVide(num_lect).texteNumeroSerie;
}

const uint8_t* OctetsNumeroSerieCps(uint16_t num_lect)
{
    return CarteOuVide(num_lect).numeroSerie;
}

const char* TexteIdEmetteurCps(uint16_t num_lect)
{
    return CarteOuVide(num_lect).texteAid;
}

const char* TexteIdApplicationCps(uint16_t num_lect)
{
    return CarteOuVide(num_lect).texteAidFin;
}

void EffaceDebutCarteCps(uint16_t num_lect)
{
    if (DonneesCarteCps* carte = CarteCps(num_lect)) carte->debut = 0;
}

CodeRetourBrimsel JugeEtatA0(uint16_t num_lect, uint8_t sw1, uint8_t sw2, uint8_t* longueur)
{
    // Passed straight through so that the command set needs only this header for the status judge.
    return ControleEtatA0(num_lect, sw1, sw2, longueur);
}

/*
 * Judges a card's SW1 SW2 pair for the command sets. The pair is first stored as the reader's
 * status word, so C_Me1Me2 sees every answer, including the accepted ones.
 */
#include "cardaccess/cards/status_judges.h"

#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"

namespace {

void GardeMotEtat(uint16_t num_lect, uint8_t sw1, uint8_t sw2)
{
    // SW1 is the high byte, so 6A 81 is kept as 0x6A81; a reader with no data keeps nothing.
    if (DonneesLecteur* lecteur = DonneesDuLecteur(num_lect)) lecteur->motEtat = static_cast<uint16_t>(sw1 << 8 | sw2);
}

} // namespace

CodeRetourBrimsel ControleEtatA0(uint16_t num_lect, uint8_t sw1, uint8_t sw2, uint8_t* longueur)
{
    GardeMotEtat(num_lect, sw1, sw2);
    if (longueur) *longueur = 0;
    if (sw1 == 0x90 && sw2 == 0x00) return BRIM_OK;
    TracePcsc("\t\tEtat = %02X %02X", sw1, sw2);
    if (sw1 == 0x90) return BRIM_OK;
    if (sw1 == 0x9F) {
        if (longueur) *longueur = sw2;
        return BRIM_OK;
    }
    return BRIM_ERR_ME1ME2;
}

CodeRetourBrimsel ControleEtatV1(uint16_t num_lect, uint8_t sw1, uint8_t sw2)
{
    GardeMotEtat(num_lect, sw1, sw2);
    if (sw1 == 0x90 && sw2 == 0x00) return BRIM_OK;
    TracePcsc("\t\tEtat = %04lXH", static_cast<unsigned long>(sw1 << 8 | sw2));
    if (sw1 == 0x6A && sw2 == 0x81) return BRIM_AVERT_INVALIDEE;
    // Only the low nibble is tested: 90 10 passes as 0, while 90 01 falls through to 32.
    if (sw1 == 0x90 && (sw2 & 0x0F) == 0) return BRIM_OK;
    return BRIM_ERR_ME1ME2;
}

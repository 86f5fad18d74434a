#include "cardaccess/cps/cps_card_link.h"

#include <array>
#include <vector>

#include "cardaccess/api/globals.h"
#include "cardaccess/api/library_trace.h"
#include "cardaccess/api/reader_tables.h"
#include "util/bcd_hex.h"

namespace {

struct CarteCps {
    std::array<uint16_t, 10> drapeaux{};
    std::array<uint8_t, 4> numeroSerie{};
    std::array<char, 21> texteNumeroSerie{};
    std::array<char, 11> idEmetteur{};
    std::array<char, 5> idApplication{};
    uint16_t debut = 0;
};

std::vector<CarteCps> G_CartesCps;

CarteCps* CarteDuLecteur(uint16_t num_lect)
{
    if (num_lect == 0 || num_lect >= G_usCompteurLecteurs) return nullptr;
    if (G_CartesCps.size() < num_lect) G_CartesCps.resize(G_usCompteurLecteurs);
    return &G_CartesCps[num_lect - 1u];
}

const CarteCps kCarteVide{};

} // namespace

uint16_t* DrapeauxCacheCps(uint16_t num_lect)
{
    CarteCps* carte = CarteDuLecteur(num_lect);
    return carte ? carte->drapeaux.data() : nullptr;
}

void GardeNumeroSerieCps(uint16_t num_lect, uint32_t numeroSerie)
{
    CarteCps* carte = CarteDuLecteur(num_lect);
    if (carte == nullptr) return;
    UIntToDecimalText(numeroSerie, carte->texteNumeroSerie.data(), 20);
    WriteU32Be(numeroSerie, carte->numeroSerie.data());
    carte->drapeaux[8] = 1;
}

const char* TexteNumeroSerieCps(uint16_t num_lect)
{
    const CarteCps* carte = CarteDuLecteur(num_lect);
    return (carte ? *carte : kCarteVide).texteNumeroSerie.data();
}

const uint8_t* OctetsNumeroSerieCps(uint16_t num_lect)
{
    const CarteCps* carte = CarteDuLecteur(num_lect);
    return (carte ? *carte : kCarteVide).numeroSerie.data();
}

const char* TexteIdEmetteurCps(uint16_t num_lect)
{
    const CarteCps* carte = CarteDuLecteur(num_lect);
    return (carte ? *carte : kCarteVide).idEmetteur.data();
}

const char* TexteIdApplicationCps(uint16_t num_lect)
{
    const CarteCps* carte = CarteDuLecteur(num_lect);
    return (carte ? *carte : kCarteVide).idApplication.data();
}

void EffaceDebutCarteCps(uint16_t num_lect)
{
    CarteCps* carte = CarteDuLecteur(num_lect);
    if (carte) carte->debut = 0;
}

CodeRetourBrimsel JugeEtatA0(uint16_t num_lect, uint8_t sw1, uint8_t sw2, uint8_t* longueur)
{
    if (longueur) *longueur = 0;
    DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    if (lecteur) lecteur->motEtat = GetStatusWord(sw1, sw2);
    if (sw1 == 0x90 && sw2 == 0x00) return BRIM_OK;
    TracePcsc("\t\tEtat = %02X %02X", sw1, sw2);
    if (sw1 == 0x90) return BRIM_OK;
    if (sw1 == 0x9F) {
        if (longueur) *longueur = sw2;
        return BRIM_OK;
    }
    return BRIM_ERR_ME1ME2;
}

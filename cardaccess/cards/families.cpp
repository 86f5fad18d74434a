/*
 * Answers family questions from the card family byte kept in the reader's data, and treats a
 * reader without data as family 255. The card-start gates test each family's debut field. The chip
 * card type comes from comparing the kept directory identifier with a small table of known ones.
 */
#include "cardaccess/cards/families.h"

#include <string.h>

#include "cardaccess/cards/card_data.h"
#include "cardaccess/core/globals.h"
#include "cardaccess/core/reader_tables.h"

const uint8_t kAidOrvane2[11] = {0xD2, 0x50, 0x00, 0x00, 0x02, 'O', 'R', 'V', 'A', 'N', 'E'};
const uint8_t kAidAutreAppli[8] = {0xD2, 0x50, 0x00, 0x00, 0x02, 0x43, 0x43, 0x53};

namespace {

// A known directory identifier, the exact length it must have, and the chip card type it maps to.
struct AidConnu {
    const uint8_t* octets;
    uint16_t longueur;
    uint16_t type;
};

const AidConnu kAidsConnus[] = {
    {kAidOrvane2, sizeof(kAidOrvane2), CARTE_ORVANE2},
    {kAidAutreAppli, sizeof(kAidAutreAppli), CARTE_AUTRE_APPLI_PUCE},
};

uint8_t Famille(uint16_t num_lect)
{
    const DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    return lecteur ? lecteur->familleCarte : FAMILLE_AUCUNE;
}

template <typename Carte>
CodeRetourBrimsel Debut(const Carte* carte)
{
    // A card start is in effect when the family's entry exists and its debut field is non-zero; a
    // number with no entry gets 96.
    return carte && carte->debut != 0 ? BRIM_OK : BRIM_ERR_NON_INITIALISE;
}

} // namespace

bool EstOrvane1(uint16_t num_lect)
{
    const uint8_t famille = Famille(num_lect);
    return famille >= FAMILLE_SCOT_300 && famille <= FAMILLE_IGEA_440B;
}

bool EstMasqueIgea(uint16_t num_lect)
{
    const uint8_t famille = Famille(num_lect);
    return famille >= FAMILLE_IGEA_340 && famille <= FAMILLE_IGEA_440B;
}

bool EstCps(uint16_t num_lect)
{
    const uint8_t famille = Famille(num_lect);
    return famille == FAMILLE_CPS || famille == FAMILLE_CPS_BIS;
}

bool EstOrvane2(uint16_t num_lect)
{
    // TypeCarteParAid always returns 0, so its result is not checked; CARTE_ORVANE2 counts only
    // together with family 20.
    uint16_t type = CARTE_INCONNUE;
    TypeCarteParAid(num_lect, &type);
    return Famille(num_lect) == FAMILLE_PUCE_V2 && type == CARTE_ORVANE2;
}

CodeRetourBrimsel TypeCarteV1(uint16_t* type)
{
    *type = TYPE_CARTE_ORVANE1;
    return BRIM_OK;
}

CodeRetourBrimsel ControleDebutV1(uint16_t num_lect)
{
    return Debut(CarteV1(num_lect));
}

CodeRetourBrimsel ControleDebutV2(uint16_t num_lect)
{
    return Debut(CarteV2(num_lect));
}

CodeRetourBrimsel ControleDebutCps(uint16_t num_lect)
{
    return Debut(CarteCps(num_lect));
}

CodeRetourBrimsel ControleLecteurDebutV1(uint16_t num_lect)
{
    // The reader number is checked before the card-start field, so an invalid number reports
    // usVerifNumLecteur's error rather than 96.
    const CodeRetourBrimsel resultat = usVerifNumLecteur(num_lect);
    return resultat != BRIM_OK ? resultat : ControleDebutV1(num_lect);
}

CodeRetourBrimsel ControleLecteurDebutV2(uint16_t num_lect)
{
    const CodeRetourBrimsel resultat = usVerifNumLecteur(num_lect);
    return resultat != BRIM_OK ? resultat : ControleDebutV2(num_lect);
}

CodeRetourBrimsel TypeCarteParAid(uint16_t num_lect, uint16_t* type)
{
    *type = CARTE_INCONNUE;
    const DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    if (!lecteur) return BRIM_OK;
    for (const AidConnu& aid : kAidsConnus) {
        // The lengths must match before the bytes are compared, so an identifier that only begins
        // with a known one stays 255. The first match in table order wins.
        if (lecteur->longueurIdentifiantRepertoire == aid.longueur &&
            memcmp(lecteur->identifiantRepertoire.data(), aid.octets, aid.longueur) == 0) {
            *type = aid.type;
            break;
        }
    }
    return BRIM_OK;
}

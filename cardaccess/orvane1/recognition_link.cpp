// The generation-1 zone access and the Orvane session start over what recognition and
// the generation-2 command set keep.
#include "cardaccess/orvane1/recognition_link.h"

#include <string.h>

#include "cardaccess/cards/card_data.h"
#include "cardaccess/cards/families.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/orvane1/card_layout.h"
#include "cardaccess/orvane2/ias_context.h"
#include "cardaccess/orvane2/orvane2_operations.h"
#include "cardaccess/orvane2/orvane2_values.h"
#include "cardaccess/recognition/serial_numbers.h"

namespace {

// Subtracted from the card's motMasque to give the layout's third field; for example, a motMasque
// of 0x60 gives 0x40.
constexpr uint16_t kDecalageBlocSerie = 0x20;

} // namespace

bool CarteOrvane1(uint16_t num_lect)
{
    return EstOrvane1(num_lect);
}

bool CarteOrvane2(uint16_t num_lect)
{
    return EstOrvane2(num_lect);
}

bool MasqueIgea(uint16_t num_lect)
{
    return EstMasqueIgea(num_lect);
}

// The return code of TypeCarteParAid is not passed on, so when that call leaves the type untouched
// the caller gets CARTE_INCONNUE.
uint16_t TypeCarteDuLecteur(uint16_t num_lect)
{
    uint16_t type = CARTE_INCONNUE;
    TypeCarteParAid(num_lect, &type);
    return type;
}

void AnnuleDebutCarteV1(uint16_t num_lect)
{
    if (DonneesCarteV1* carte = CarteV1(num_lect)) carte->debut = 0;
}

DispositionCarteV1 DispositionDuLecteur(uint16_t num_lect)
{
    const DonneesCarteV1* carte = CarteV1(num_lect);
    // Without card data for the reader, the layout is {0xFFFF, 0, 0} instead of a null result, so
    // callers always get a value.
    if (!carte) return DispositionCarteV1{0xFFFF, 0, 0};
    return DispositionCarteV1{carte->motsZone[0], carte->motsZone[1],
                              static_cast<uint16_t>(carte->motMasque - kDecalageBlocSerie)};
}

// Format 0 asks for 20 decimal digits and a zero byte, so `texte` must hold 21 bytes.
CodeRetourBrimsel NumSerieCarteV1(uint16_t num_lect, char* texte, uint16_t relecture)
{
    return NumSerieV1(num_lect, reinterpret_cast<uint8_t*>(texte), 0, relecture);
}

CodeRetourBrimsel NumAppliCarteV1(uint16_t num_lect, uint32_t* numAppli, uint8_t drapeaux[6])
{
    return LectureNumAppliV1(num_lect, numAppli, drapeaux);
}

// Passes format 0 and 0 as the last argument; the result is the text form that the header
// describes.
CodeRetourBrimsel NumSerieCarteV2(uint16_t num_lect, char* texte)
{
    return NumSerieV2(num_lect, reinterpret_cast<uint8_t*>(texte), 0, 0);
}

CodeRetourBrimsel TypeOctetCarteV2(uint16_t num_lect, uint8_t* type)
{
    return LectureTypeCarteV2(num_lect, type);
}

// The size is 0 without an IAS context. ChargementV2 then starts at 0 - 44 - 248 = -292, and the
// table scan fails with BRIM_ERR_ZONE_FABRICATION.
uint32_t TailleFichierOrvane1(uint16_t num_lect)
{
    const ContexteIasLecteur* contexte = ContexteIas(num_lect);
    return contexte ? contexte->tailleFichierOrvane1 : 0;
}

CodeRetourBrimsel LectureFichierOrvane1(uint16_t num_lect, uint32_t decalage, uint32_t longueur, uint8_t* tampon)
{
    return V2_LectureFichierEFOrvane1(num_lect, decalage, longueur, tampon);
}

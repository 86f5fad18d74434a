#include "cardaccess/orvane2/orvane1_table_walk.h"

#include "cardaccess/cards/table_word.h"

namespace {

constexpr uint8_t kZoneDebut = 51;
constexpr uint8_t kZoneFin = 127;
constexpr uint8_t kChainageUnique = 0xFF;

ParcoursOrvane1 Echec(CodeRetourBrimsel code, bool zone51Absente = false)
{
    ParcoursOrvane1 resultat;
    resultat.code = code;
    resultat.zone51Absente = zone51Absente;
    return resultat;
}

} // namespace

ParcoursOrvane1 ParcoursTableOrvane1(const uint8_t* image, uint32_t finTable, uint32_t tailleBloc,
                                     const LectureImageOrvane1& lecture)
{
    // Blocks of whole words keep every word inside one block.
    if (tailleBloc < 4 || tailleBloc % 4 != 0) return Echec(BRIM_ERR_TABLE_ORVANE1);
    bool debutTrouve = false;
    uint16_t adresseDebut = 0;
    for (uint32_t finBloc = finTable; finBloc > 0;) {
        const uint32_t debutBloc = finBloc > tailleBloc ? finBloc - tailleBloc : 0;
        const CodeRetourBrimsel code = lecture(debutBloc, finBloc);
        if (code != BRIM_OK) return Echec(code);
        // Words are aligned on the table's end.
        for (uint32_t mot = finBloc; mot >= debutBloc + 4; mot -= 4) {
            // This walk takes the zone number alone: a hidden or invalid word counts.
            const MotTableMatieres lu = DecodeMotTableMatieres(image + mot - 4);
            if (lu.chainage != kChainageUnique) continue;
            if (lu.zone == kZoneDebut && !debutTrouve) {
                debutTrouve = true;
                adresseDebut = lu.adresse;
            } else if (lu.zone == kZoneFin) {
                if (!debutTrouve) return Echec(BRIM_ERR_TABLE_ORVANE1, true);
                // Addresses count half-bytes; the data must end before the table's words.
                if (lu.adresse < adresseDebut || static_cast<uint32_t>(lu.adresse - adresseDebut) / 2 > mot - 4)
                    return Echec(BRIM_ERR_TABLE_ORVANE1);
                ParcoursOrvane1 resultat;
                resultat.longueurDonnees = static_cast<uint16_t>((lu.adresse - adresseDebut) >> 1);
                return resultat;
            }
        }
        finBloc = debutBloc;
    }
    // Offset 0 passed without an end word.
    return Echec(BRIM_ERR_TABLE_ORVANE1);
}

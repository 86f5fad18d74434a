/*
 * Walks the table of contents backwards through storage and decodes its words into the reader's
 * table. ParcoursTableMatieres reads fixed-size blocks through the given reader function, starting
 * at the first position and moving down by the step. DecodeBloc takes each block's 4-byte words
 * from last to first, and DecodeMotTable turns each word into an entry. The shared Chargement
 * state stops the walk at the zone-127 word with chaining FF, or after 256 entries.
 */
#include "cardaccess/orvane1/zone_table_scan.h"

#include "cardaccess/cards/table_word.h"

namespace {

struct Chargement {
    TableMatieresV1& table;
    bool fin = false;
};

// Decodes a block's words from the last to the first into the next entries.
void DecodeBloc(Chargement& chargement, const uint8_t* octets, uint16_t taille)
{
    TableMatieresV1& table = chargement.table;
    // A 40-byte block is taken at offsets 36, 32 and down to 0, so a block's last word is the next
    // entry.
    for (int decalage = taille - 4; decalage >= 0 && !chargement.fin; decalage -= 4) {
        if (table.nombreEntrees >= kEntreesTableMatieres) return;
        const EntreeTableV1 entree = DecodeMotTable(octets + decalage);
        // Entry 0's address is kept because generation-2 reads use it as the start of the file's
        // data.
        if (table.nombreEntrees == 0) table.adresseEntree0 = entree.adresse;
        table.entrees[table.nombreEntrees++] = entree;
        chargement.fin = entree.zone == kZoneFin && entree.chainage == kChainageFin;
    }
}

bool TablePleine(const Chargement& chargement)
{
    return chargement.fin || chargement.table.nombreEntrees >= kEntreesTableMatieres;
}

} // namespace

EntreeTableV1 DecodeMotTable(const uint8_t mot[4])
{
    // The zone access keeps the control and visibility bits: a hidden zone is numbered
    // above 0x80, so that no search by zone number finds it.
    const MotTableMatieres lu = DecodeMotTableMatieres(mot);
    EntreeTableV1 entree;
    // An entry is valid only when its control bits are all zero.
    entree.valide = lu.controleNul ? 1 : 0;
    // A hidden zone 3 becomes 0x83, out of reach of searches for zone 3.
    entree.zone = static_cast<uint8_t>(lu.visible ? lu.zone : lu.zone + 0x80);
    entree.chainage = lu.chainage;
    entree.adresse = lu.adresse;
    return entree;
}

CodeRetourBrimsel ParcoursTableMatieres(const DispositionTableMatieres& disposition, const LectureBlocTable& lecture,
                                        TableMatieresV1& table)
{
    table.entrees.fill(EntreeTableV1{});
    table.nombreEntrees = 0;
    const uint16_t taille = disposition.taille;
    // The block must be 1 to kBlocTableMax bytes and a whole number of 4-byte words, and the step
    // must move downward.
    if (taille == 0 || taille > kBlocTableMax || taille % 4 != 0 || disposition.pas <= 0)
        return BRIM_ERR_ZONE_FABRICATION;
    Chargement chargement{table};
    for (int64_t position = disposition.premier; !TablePleine(chargement); position -= disposition.pas) {
        // Passing the minimum before the end word means the table ran out of the data area.
        if (position < disposition.minimum || position < 0 || position > int64_t{UINT32_MAX})
            return BRIM_ERR_ZONE_FABRICATION;
        uint8_t octets[kBlocTableMax];
        const CodeRetourBrimsel code = lecture(static_cast<uint32_t>(position), taille, octets);
        if (code != BRIM_OK) return code;
        DecodeBloc(chargement, octets, taille);
    }
    return BRIM_OK;
}

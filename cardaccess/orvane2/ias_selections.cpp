/*
 * Builds the card's fixed selections and its descriptor-driven selections on top of SelectionIas,
 * all with P2 0C. A descriptor selection first selects the application record kept in the reader's
 * context, then an optional path, then the EF named by the descriptor. Each step runs only if the
 * previous one returned BRIM_OK. Because SelectionIas caches what it selected, repeating these
 * calls sends no command while the cached targets still match.
 */
#include "cardaccess/orvane2/ias_selections.h"

#include <string.h>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/orvane2/ias_commands.h"
#include "cardaccess/orvane2/ias_context.h"
#include "trace/category.h"

const uint8_t kNomApplicationOrvane[11] = {0xD2, 0x50, 0x00, 0x00, 0x02, 'O', 'R', 'V', 'A', 'N', 'E'};

namespace {

// P2 0C asks for no answer data, so SelectionIas neither expects a 61 xx status nor fills a
// response buffer.
constexpr uint8_t kSansReponse = 0x0C;
// Tag that opens each path item (39 n bytes) after the DF name in an application record.
constexpr uint8_t kTagChemin = 0x39;

} // namespace

CodeRetourBrimsel SelectionApplicationOrvane(uint16_t num_lect)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = S\xE9lection de l'application Orvane");
    return SelectionIas(num_lect, 0x04, kSansReponse, sizeof(kNomApplicationOrvane), kNomApplicationOrvane, nullptr,
                        nullptr);
}

CodeRetourBrimsel SelectionFichierEFInfotech(uint16_t num_lect)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = S\xE9lection du fichier EF-INFOTECH");
    const uint8_t identifiant[2] = {0x20, 0x01};
    return SelectionIas(num_lect, 0x02, kSansReponse, sizeof(identifiant), identifiant, nullptr, nullptr);
}

CodeRetourBrimsel SelectionApplicationEtChemin(uint16_t num_lect, uint8_t p1, uint8_t longueurNom,
                                               const uint8_t* enregistrement, size_t taille)
{
    // The name must fit in the record. A longer name is refused before anything is sent to the
    // card.
    if (longueurNom > taille) return BRIM_ERR_PARAMETRE;
    CodeRetourBrimsel resultat =
        SelectionIas(num_lect, p1, kSansReponse, longueurNom, enregistrement, nullptr, nullptr);
    if (resultat != BRIM_OK) return resultat;

    uint8_t chemin[kTailleSelectionIas];
    size_t longueurChemin = 0;
    // Collects consecutive 39 n items into one path. It stops at another tag, at an item that runs
    // past `taille`, or at one that would overflow the buffer. Example: after the name, 39 02 3F
    // 00 39 02 20 00 gives a 4-byte path 3F 00 20 00.
    for (size_t position = longueurNom; position + 2 <= taille && enregistrement[position] == kTagChemin;) {
        const size_t n = enregistrement[position + 1];
        if (n > taille - position - 2 || n > sizeof(chemin) - longueurChemin) break;
        memcpy(chemin + longueurChemin, enregistrement + position + 2, n);
        longueurChemin += n;
        position += 2 + n;
    }
    // Without path items, only the name selection is done.
    if (longueurChemin == 0) return BRIM_OK;
    return SelectionIas(num_lect, 0x09, kSansReponse, static_cast<uint8_t>(longueurChemin), chemin, nullptr, nullptr);
}

CodeRetourBrimsel SelectionApplicationDuDescripteur(uint16_t num_lect, const uint8_t* descripteur)
{
    ContexteIasLecteur* contexte = ContexteIas(num_lect);
    if (!contexte) return BRIM_ERR_NON_INITIALISE;
    // Byte 0 of the descriptor is not used here. Byte 1 picks the record table and byte 2 the
    // record within it.
    const uint8_t genre = descripteur[1];
    const uint8_t index = descripteur[2];
    if ((genre != 'M' && genre != 'V') || index >= kNombreEnregistrementsAppli) return BRIM_ERR_PARAMETRE;
    const uint8_t* enregistrement =
        genre == 'M' ? contexte->enregistrementsM[index] : contexte->enregistrementsV[index];
    // Byte 0 the record's tag, byte 1 the DF name's length, then the name and paths.
    return SelectionApplicationEtChemin(num_lect, 0x04, enregistrement[1], enregistrement + 2,
                                        kTailleEnregistrementAppli - 2);
}

CodeRetourBrimsel SelectionParDescripteur(uint16_t num_lect, const uint8_t* descripteur)
{
    const CodeRetourBrimsel resultat = SelectionApplicationDuDescripteur(num_lect, descripteur);
    if (resultat != BRIM_OK) return resultat;
    // The EF identifier is at bytes 3 and 4 of the descriptor. It is selected inside the
    // application that was just selected.
    return SelectionIas(num_lect, 0x02, kSansReponse, 2, descripteur + 3, nullptr, nullptr);
}

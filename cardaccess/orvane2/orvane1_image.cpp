// The generation-1-compatible file "ORVANE 1" of the generation-2 card: its memory
// image, the check that the image still holds the card's file, and reads from it.
//
// The file keeps the generation-1 layout: data from offset 0, and a table of contents
// of 4-byte words read backwards from its size minus 44.
#include <string.h>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/cards/card_data.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/orvane2/ef_infotech.h"
#include "cardaccess/orvane2/ias_commands.h"
#include "cardaccess/orvane2/ias_context.h"
#include "cardaccess/orvane2/ias_selections.h"
#include "cardaccess/orvane2/orvane1_table_walk.h"
#include "cardaccess/orvane2/orvane2_codes.h"
#include "cardaccess/orvane2/orvane2_operations.h"
#include "cardaccess/orvane2/orvane2_session.h"
#include "cardaccess/orvane2/orvane2_values.h"
#include "cardaccess/reader_functions/reader_access.h"
#include "cardaccess/reader_functions/reader_modules.h"
#include "cardaccess/readers/exchange_message.h"
#include "trace/category.h"

namespace {

// Directory entry name looked up to find the file's descriptor.
constexpr const char* kNomOrvane1 = "ORVANE 1";
// The file's last bytes lie after its table of contents; they are always read from the card.
constexpr uint32_t kQueueOrvane1 = 44;

// Only a card identified by its AID as CARTE_ORVANE2 passes. If the lookup leaves the type at
// CARTE_INCONNUE, the result is BRIM_ERR_NON_INITIALISE.
CodeRetourBrimsel EstCarteType7(uint16_t num_lect)
{
    uint16_t type = CARTE_INCONNUE;
    TypeCarteParAid(num_lect, &type);
    return type == CARTE_ORVANE2 ? BRIM_OK : BRIM_ERR_NON_INITIALISE;
}

// Finds the file's descriptor, then selects its application and EF. Both the image load and the
// direct reads depend on this selection.
CodeRetourBrimsel SelectionneOrvane1(uint16_t num_lect)
{
    uint8_t descripteur[kTailleDescripteur];
    uint16_t valeur = 0;
    const CodeRetourBrimsel resultat = RechercheEntree(num_lect, kNomOrvane1, descripteur, &valeur);
    if (resultat != BRIM_OK) return resultat;
    return SelectionParDescripteur(num_lect, descripteur);
}

// Reads the table of contents backwards into the image and finds the data area's
// length between the zone-51 word and the end word.
CodeRetourBrimsel LitTableDesMatieres(uint16_t num_lect, ContexteIasLecteur& contexte)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Lecture de la table des matieres");
    // The table ends 44 bytes before the file's end. The callback reads each requested range into
    // the image at the same offsets, so the walk decodes words in place.
    const ParcoursOrvane1 parcours =
        ParcoursTableOrvane1(contexte.imageOrvane1, contexte.tailleFichierOrvane1 - kQueueOrvane1, kTailleBlocLecture,
                             [num_lect, &contexte](uint32_t debut, uint32_t fin) {
                                 return LectureBinaireParBlocs(num_lect, debut, fin, contexte.imageOrvane1);
                             });
    if (parcours.zone51Absente)
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                     "INFO = Table des matieres incorrecte : pointeur zone 51 non trouv\xE9");
    // The data length is stored only when the walk succeeds, and is left unchanged otherwise.
    if (parcours.code == BRIM_OK) contexte.longueurDonneesOrvane1 = parcours.longueurDonnees;
    return parcours.code;
}

CodeRetourBrimsel ChargeImage(uint16_t num_lect, ContexteIasLecteur& contexte)
{
    // Steps run in order: card type, file selection, size check, table of contents, data area,
    // then the serial number. Any failure stops the load.
    CodeRetourBrimsel resultat = EstCarteType7(num_lect);
    if (resultat != BRIM_OK) return resultat;
    resultat = SelectionneOrvane1(num_lect);
    if (resultat != BRIM_OK) return resultat;
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Lecture du fichier ORVANE 1");
    // The size comes from the card: the image holds at most its 7,958 bytes.
    if (contexte.tailleFichierOrvane1 > kTailleImageOrvane1 || contexte.tailleFichierOrvane1 < kQueueOrvane1)
        return BRIM_ERR_EF_INFOTECH;
    resultat = LitTableDesMatieres(num_lect, contexte);
    if (resultat != BRIM_OK) return resultat;
    // Reads [0, longueurDonneesOrvane1) into the image. The table's blocks are already there from
    // the walk.
    resultat = LectureBinaireParBlocs(num_lect, 0, contexte.longueurDonneesOrvane1, contexte.imageOrvane1);
    if (resultat != BRIM_OK) return resultat;
    // The flag is set before the serial number is read. If that read fails, MemFichierEFOrvane1V2
    // clears the flag again.
    contexte.imageChargee = 1;
    return NumSerieLogiqueV2(num_lect, contexte.numSerieImage);
}

// ----- cache control

// Power on again (kind 4 or 7, else 96), after the access step.
CodeRetourBrimsel Alimente(uint16_t num_lect, bool allume)
{
    // Only a reader whose type has a module and is the manager or PC/SC type passes. The access
    // step runs before power is changed.
    const uint8_t type = TypeDuLecteur(num_lect);
    const ModuleLecteur* module = ModuleDuType(type);
    if (!module || (type != TYPE_LECTEUR_GESTIONNAIRE && type != TYPE_LECTEUR_PCSC)) return BRIM_ERR_NON_INITIALISE;
    const CodeRetourBrimsel acces = EtapeAcces(num_lect);
    if (acces != BRIM_OK) return acces;
    if (!allume) return module->Off(num_lect);
    // The ATR from the power-on goes to a local buffer and is not kept.
    uint8_t atr[kAtrMax];
    uint16_t longueur = 0;
    return module->On(num_lect, atr, &longueur);
}

// The serial number, with one power-on again when the first read fails.
CodeRetourBrimsel LitNumSerie(uint16_t num_lect, uint8_t numero[8], uint16_t* compteur, bool* realimentee)
{
    // On a first failure the card is powered on once more. The selection cache is emptied whatever
    // the power-on returns, since the card's current files may no longer be the cached ones.
    if (LectureNumSerieLogiqueIas(num_lect, numero, compteur) == BRIM_OK) return BRIM_OK;
    CodeRetourBrimsel resultat = Alimente(num_lect, true);
    EffaceSelectionsIas(num_lect);
    if (resultat != BRIM_OK) return resultat;
    resultat = LectureNumSerieLogiqueIas(num_lect, numero, compteur);
    if (resultat == BRIM_OK) {
        *realimentee = true;
        return BRIM_OK;
    }
    // If the second read also fails, the card is powered off. A failure of that power-off outranks
    // the read's error.
    const CodeRetourBrimsel arret = Alimente(num_lect, false);
    return arret != BRIM_OK ? arret : resultat;
}

// The card's EF-INFOTECH header: state 2 when its date moved, 130 for a date of zeros.
CodeRetourBrimsel ControleDateEfInfotech(uint16_t num_lect, const ContexteIasLecteur& contexte, uint16_t* etat)
{
    // The EF-INFOTECH file is selected inside the Orvane application. Its header is read and
    // parsed without touching the ORVANE 1 image.
    CodeRetourBrimsel resultat = SelectionApplicationOrvane(num_lect);
    if (resultat == BRIM_OK) resultat = SelectionFichierEFInfotech(num_lect);
    if (resultat != BRIM_OK) return resultat;
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Lecture du fichier EF-INFOTECH");
    uint8_t octets[kTailleEnteteEfInfotech];
    resultat = LectureBinaireIas(num_lect, 0, kTailleEnteteEfInfotech, octets);
    if (resultat != BRIM_OK) return resultat;
    EnteteEfInfotech entete{};
    resultat = AnalyseEnteteEfInfotech(octets, sizeof(octets), &entete);
    if (resultat != BRIM_OK) return resultat;
    static const uint8_t kDateNulle[4] = {};
    // An all-zero date is an error. Controle then undoes the card start and sets state 255.
    if (memcmp(entete.date, kDateNulle, 4) == 0) return BRIM_ERR_EF_INFOTECH;
    // A date matching the one kept leaves *etat at the 0 that Controle set.
    if (memcmp(entete.date, contexte.dateMajEfInfotech, 4) != 0) *etat = 2;
    return BRIM_OK;
}

// A card the cache control no longer trusts: its generation-2 start is undone.
void AnnuleCarteV2(uint16_t num_lect)
{
    // Clears the V2 session and the card's start marker, so a new start is needed before further
    // V2 use.
    EffaceSessionV2(num_lect);
    if (DonneesCarteV2* carte = CarteV2(num_lect)) carte->debut = 0;
}

// States: 0 means the image still matches the card, 1 means no image is loaded, 2 means another
// card or a changed file, and 255 means failure. Example: image loaded, same serial, different
// counter and unchanged date gives 0.
CodeRetourBrimsel Controle(uint16_t num_lect, ContexteIasLecteur& contexte, uint16_t* etat)
{
    *etat = 0;
    if (contexte.imageChargee != 1) {
        *etat = 1;
        return BRIM_OK;
    }
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Controle du num\xE9ro de s\xE9rie");
    uint8_t numero[8];
    uint16_t compteur = 0;
    bool realimentee = false;
    CodeRetourBrimsel resultat = LitNumSerie(num_lect, numero, &compteur, &realimentee);
    if (resultat == BRIM_OK) {
        // A new serial number gives state 2 and is stored at once. The counter is then not
        // compared.
        if (memcmp(numero, contexte.numSerieImage, 8) != 0) {
            *etat = 2;
            memcpy(contexte.numSerieImage, numero, 8);
        } else if (compteur != contexte.compteurEfInfotech) {
            resultat = ControleDateEfInfotech(num_lect, contexte, etat);
        }
    }
    // On any failure the V2 start and stored values are dropped and the state becomes 255. An
    // exchange error also sets the reader's recognition counter to 0xFFFF.
    if (resultat != BRIM_OK) {
        AnnuleCarteV2(num_lect);
        OublieValeursV2(num_lect);
        if (resultat == BRIM_ERR_ECHANGE)
            if (DonneesLecteur* lecteur = DonneesDuLecteur(num_lect)) lecteur->compteurReconnaissance = 0xFFFF;
        *etat = 255;
    }
    // The image is dropped for states 2 and 255, so later reads go to the card.
    if (*etat == 255 || *etat == 2) AbandonneImageOrvane1(contexte);
    // After a new power-on, state 0 adopts the newly read counter. Any other state undoes the
    // start and becomes 255, even when the result is BRIM_OK.
    if (realimentee) {
        if (*etat == 0) {
            contexte.compteurEfInfotech = compteur;
            if (DonneesCarteV2* carte = CarteV2(num_lect)) carte->dernierCompteur = compteur;
        } else {
            AnnuleCarteV2(num_lect);
            *etat = 255;
        }
    }
    return resultat;
}

} // namespace

CodeRetourBrimsel MemFichierEFOrvane1V2(uint16_t num_lect)
{
    ContexteIasLecteur* contexte = ContexteIas(num_lect);
    if (!contexte) return BRIM_ERR_NON_INITIALISE;
    const CodeRetourBrimsel resultat = ChargeImage(num_lect, *contexte);
    // Any failure marks the image as not loaded, including a partly filled one.
    if (resultat != BRIM_OK) contexte->imageChargee = 0;
    return resultat;
}

CodeRetourBrimsel ControleCacheEFOrvane1V2(uint16_t num_lect, uint16_t* etat)
{
    ContexteIasLecteur* contexte = ContexteIas(num_lect);
    if (!contexte || !etat) return BRIM_ERR_NON_INITIALISE;
    return Controle(num_lect, *contexte, etat);
}

CodeRetourBrimsel V2_LectureFichierEFOrvane1(uint16_t num_lect, uint32_t offset, uint32_t longueur, uint8_t* tampon)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "INFO = Lecture de donn\xE9"
                 "es dans le fichier Orvane 1");
    ContexteIasLecteur* contexte = ContexteIas(num_lect);
    CodeRetourBrimsel resultat = contexte && tampon ? BRIM_OK : BRIM_ERR_NON_INITIALISE;
    bool depuisImage = false;
    // The image serves a read only when the range ends at least 44 bytes before the file's end and
    // inside the image. Example: size 7000, offset 100, length 200 gives fin 300, and 344 ≤ 7000,
    // so it is copied. Offset 6900 with length 80 gives 7024 > 7000 and goes to the card. A range
    // past the size is a parameter error.
    if (resultat == BRIM_OK && contexte->imageChargee == 1) {
        const uint64_t taille = contexte->tailleFichierOrvane1;
        const uint64_t fin = static_cast<uint64_t>(offset) + longueur;
        if (offset > taille || fin > taille) {
            resultat = BRIM_ERR_PARAMETRE;
        } else if (fin + kQueueOrvane1 <= taille && fin <= kTailleImageOrvane1) {
            memcpy(tampon, contexte->imageOrvane1 + offset, longueur);
            depuisImage = true;
        }
    }
    if (resultat == BRIM_OK && !depuisImage) {
        resultat = EstCarteType7(num_lect);
        if (resultat == BRIM_OK) resultat = SelectionneOrvane1(num_lect);
        // A card read reselects the file, then reads in blocks of at most kTailleBlocLecture from
        // the offset, stopping at the first error.
        for (uint32_t lu = 0; resultat == BRIM_OK && lu < longueur;) {
            const uint32_t bloc = longueur - lu < kTailleBlocLecture ? longueur - lu : kTailleBlocLecture;
            resultat = LectureBinaireIas(num_lect, static_cast<uint16_t>(offset + lu), static_cast<uint16_t>(bloc),
                                         tampon + lu);
            lu += bloc;
        }
    }
    // The exit trace is written for every outcome, including the early parameter errors.
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "V2_LectureFichierEFOrvane1");
    return resultat;
}

uint32_t TailleFichierOrvane1(uint16_t num_lect)
{
    const ContexteIasLecteur* contexte = ContexteIas(num_lect);
    // Returns 0 when the reader has no context.
    return contexte ? contexte->tailleFichierOrvane1 : 0;
}

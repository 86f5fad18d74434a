/*
 * Holds the fixed table of readers the module has registered and answers lookups on it by reader
 * number or by name. It also keeps the library-loaded flag, returns each reader's retry settings
 * from its DonneesLecteur, and counts card-state changes.
 */
#include "cardaccess/pcsc/reader_table.h"

#include <string.h>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"

EntreeLecteurPCSC TableLecteurs[kNombreEntreesTable];

namespace {

uint16_t G_LibrairieChargee = 0;

} // namespace

int PositionParNumero(uint16_t num_lect)
{
    for (int i = 0; i < kNombreEntreesTable; ++i)
        if ((TableLecteurs[i].flags & FLAG_UTILISE) && TableLecteurs[i].numLecteur == num_lect) return i;
    return -1;
}

// Unlike PositionParNumero, this matches any entry with nonzero flags, not only entries with
// FLAG_UTILISE.
int PositionParNom(const char* nom, uint16_t* num_lect)
{
    if (nom) {
        for (int i = 0; i < kNombreEntreesTable; ++i) {
            if (TableLecteurs[i].flags != 0 && strcmp(TableLecteurs[i].nomLecteur, nom) == 0) {
                if (num_lect) *num_lect = TableLecteurs[i].numLecteur;
                return i;
            }
        }
    }
    return -1;
}

bool EstConnecte(uint16_t num_lect)
{
    const int position = PositionParNumero(num_lect);
    return position >= 0 && (TableLecteurs[position].flags & FLAG_CONNECTE);
}

bool EstOuvert(const EntreeLecteurPCSC& entree)
{
    return (entree.flags & FLAG_CONNECTE) && entree.contexte != 0 && entree.hdlCarte != 0;
}

// Only sets the flag and traces; it loads nothing and always returns 0.
uint16_t usPCSC_ChargeLibrairie()
{
    G_LibrairieChargee = 1;
    TracePcsc("< usPCSC_ChargeLibrairie %s", "winscard.dll");
    return 0;
}

bool LibrairieChargee()
{
    return G_LibrairieChargee != 0;
}

void MarqueLibrairieDechargee()
{
    G_LibrairieChargee = 0;
}

uint16_t RepetitionExcluDe(const EntreeLecteurPCSC& entree)
{
    const DonneesLecteur* lecteur = DonneesDuLecteur(entree.numLecteur);
    return lecteur ? lecteur->repetitionExclu : 0;
}

uint16_t TempoExcluDe(const EntreeLecteurPCSC& entree)
{
    const DonneesLecteur* lecteur = DonneesDuLecteur(entree.numLecteur);
    return lecteur ? lecteur->tempoExclu : 0;
}

// compteur is a uint8_t, so after 255 it wraps to 0. Setting the same state again leaves it
// unchanged.
void ChangeEtatCarte(EntreeLecteurPCSC& entree, uint8_t etat)
{
    if (entree.etatCarte != etat) {
        ++entree.compteur;
        entree.etatCarte = etat;
    }
}

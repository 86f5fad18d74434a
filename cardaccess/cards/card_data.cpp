/*
 * Keeps one card table per family for each reader, plus one started-reader list per family.
 * GrowTablesCartes grows all six tables with the same count, and each family's data is released on
 * its own. An entry is handed out only for a reader number below the global reader counter. List
 * operations use index num_lect - 1, bounded by the V1 list's size.
 */
#include "cardaccess/cards/card_data.h"

#include "cardaccess/core/globals.h"
#include "cardaccess/core/per_reader_table.h"

namespace {

TableParLecteur<DonneesCarteV1> G_CartesV1;
TableParLecteur<DonneesCarteV2> G_CartesV2;
TableParLecteur<DonneesCarteCps> G_CartesCps;
TableParLecteur<uint16_t> G_ListeV1, G_ListeV2, G_ListeCps;

// The entry of a reader handed out.
template <typename T>
T* Entree(TableParLecteur<T>& table, uint16_t num_lect)
{
    // A number at or above G_usCompteurLecteurs gets null even when the table was grown larger:
    // with a counter of 3, only readers 0 to 2 get an entry.
    return num_lect < G_usCompteurLecteurs ? table.Entree(num_lect) : nullptr;
}

// The entries of the registered readers that a list holds.
size_t EntreesEnregistrees(size_t taille)
{
    // The counter minus one, capped by the list size: a counter of 4 with a list of 10 gives 3
    // entries, and a counter of 0 gives none.
    const size_t enregistres = G_usCompteurLecteurs > 0 ? G_usCompteurLecteurs - 1u : 0;
    return enregistres < taille ? enregistres : taille;
}

} // namespace

DonneesCarteV1* CarteV1(uint16_t num_lect)
{
    return Entree(G_CartesV1, num_lect);
}

DonneesCarteV2* CarteV2(uint16_t num_lect)
{
    return Entree(G_CartesV2, num_lect);
}

DonneesCarteCps* CarteCps(uint16_t num_lect)
{
    return Entree(G_CartesCps, num_lect);
}

uint16_t* ListeLecteurs(FamilleListe famille)
{
    TableParLecteur<uint16_t>& liste = famille == FamilleListe::V1   ? G_ListeV1
                                       : famille == FamilleListe::V2 ? G_ListeV2
                                                                     : G_ListeCps;
    return liste.Donnees();
}

size_t TailleListeLecteurs()
{
    // GrowTablesCartes grows all six tables with the same n, so the V1 list's size is used as
    // every family's list size.
    return G_ListeV1.Taille();
}

uint16_t AjoutListeLecteurs(uint16_t* liste, uint16_t num_lect)
{
    // Reader 0 and numbers beyond the list are ignored; reader 3 goes to index 2. The return is 0
    // in every case.
    if (liste && num_lect != 0 && num_lect <= TailleListeLecteurs()) liste[num_lect - 1u] = num_lect;
    return 0;
}

uint16_t RetraitListeLecteurs(uint16_t* liste, uint16_t num_lect)
{
    const size_t n = liste ? EntreesEnregistrees(TailleListeLecteurs()) : 0;
    for (size_t i = 0; i < n; ++i) {
        if (liste[i] == num_lect) {
            liste[i] = 0;
            return 0;
        }
    }
    return 100;
}

void RazListeLecteurs(uint16_t* liste)
{
    if (liste) RemplirU16(liste, EntreesEnregistrees(TailleListeLecteurs()), 0);
}

void RemplirU16(uint16_t* valeurs, size_t n, uint16_t valeur)
{
    for (size_t i = 0; i < n; ++i) valeurs[i] = valeur;
}

bool GrowTablesCartes(uint16_t n)
{
    // The && chain stops at the first table that fails to grow, leaving the tables before it
    // grown.
    return G_CartesV1.Grow(n) && G_CartesV2.Grow(n) && G_CartesCps.Grow(n) && G_ListeV1.Grow(n) && G_ListeV2.Grow(n) &&
           G_ListeCps.Grow(n);
}

void LibereEtatV1()
{
    G_CartesV1.Free();
    G_ListeV1.Free();
}

void LibereEtatV2()
{
    G_CartesV2.Free();
    G_ListeV2.Free();
}

void LibereEtatCps()
{
    G_CartesCps.Free();
    G_ListeCps.Free();
}

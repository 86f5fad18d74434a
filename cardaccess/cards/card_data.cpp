#include "cardaccess/cards/card_data.h"

#include <new>
#include <vector>

#include "cardaccess/core/globals.h"

namespace {

std::vector<DonneesCarteV1> G_CartesV1;
std::vector<DonneesCarteV2> G_CartesV2;
std::vector<DonneesCarteCps> G_CartesCps;
std::vector<uint16_t> G_ListeV1, G_ListeV2, G_ListeCps;

template <typename T>
T* Entree(std::vector<T>& table, uint16_t num_lect)
{
    if (num_lect == 0 || num_lect >= G_usCompteurLecteurs || num_lect > table.size()) return nullptr;
    return &table[num_lect - 1u];
}

template <typename T>
void Agrandit(std::vector<T>& table, uint16_t n)
{
    if (table.size() < n) table.resize(n);
    table[n - 1u] = T{};
}

template <typename T>
void Libere(std::vector<T>& table)
{
    std::vector<T>().swap(table);
}

// The entries of the registered readers that a list holds.
size_t EntreesEnregistrees(size_t taille)
{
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
    std::vector<uint16_t>& liste = famille == FamilleListe::V1   ? G_ListeV1
                                   : famille == FamilleListe::V2 ? G_ListeV2
                                                                 : G_ListeCps;
    return liste.data();
}

size_t TailleListeLecteurs()
{
    return G_ListeV1.size();
}

uint16_t AjoutListeLecteurs(uint16_t* liste, uint16_t num_lect)
{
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
    if (n == 0) return true;
    try {
        Agrandit(G_CartesV1, n);
        Agrandit(G_CartesV2, n);
        Agrandit(G_CartesCps, n);
        Agrandit(G_ListeV1, n);
        Agrandit(G_ListeV2, n);
        Agrandit(G_ListeCps, n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void LibereEtatV1()
{
    Libere(G_CartesV1);
    Libere(G_ListeV1);
}

void LibereEtatV2()
{
    Libere(G_CartesV2);
    Libere(G_ListeV2);
}

void LibereEtatCps()
{
    Libere(G_CartesCps);
    Libere(G_ListeCps);
}

/*
 * Maps small integer handle numbers to malloc'ed result data, keeping one entry per handle in a
 * linked list with a comparison call-back. new_Handle appends an entry with the next number. The
 * test calls search by number, by data pointer, or by the reader number in the first word of a
 * read record. libererHandle relies on the search leaving the matching node as the list's current
 * one, then removes that node. Freeing depends on the kind: read records go through the release
 * function registered for their kind, item arrays are freed element by element, and other buffers
 * are freed directly.
 */
#include "cardservice/nolt/context/nolt_handles.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_liste.h"

namespace {

struct EntreeHandle {
    int numero;
    int type;
    void* donnees;
};

NoltListe* g_registre = nullptr;
int g_compteur = 0;
// Indexed directly by kind, so slot 0 is never used.
std::array<NoltLiberationDonnees, 3> g_liberations = {}; // kinds 1 and 2

// Search keys of the registry's comparison call-back.
enum class Critere { Numero, Donnees, LectureCps, LectureOrvane };
// One key type serves every search. `critere` picks which of the other fields is compared.
struct Cle {
    Critere critere;
    int numero;
    const void* donnees;
    std::uint16_t num_lect;
};

// memcpy reads the record's first word without assuming it is aligned. A null record gives reader
// 0.
std::uint16_t LecteurDuRecord(const void* donnees)
{
    std::uint16_t num_lect = 0;
    if (donnees) std::memcpy(&num_lect, donnees, sizeof num_lect);
    return num_lect;
}

// Returns 0 on a match and 1 otherwise, never a negative value, so list_find always scans the
// whole list until it finds a match.
int Comparer(const void* donnee, const void* cle)
{
    const auto* entree = static_cast<const EntreeHandle*>(donnee);
    const auto* recherche = static_cast<const Cle*>(cle);
    if (!entree || !recherche) return 1;
    switch (recherche->critere) {
    case Critere::Numero: return entree->numero == recherche->numero ? 0 : 1;
    case Critere::Donnees: return entree->donnees == recherche->donnees ? 0 : 1;
    case Critere::LectureCps:
        return entree->type == kHandleLectureCps && LecteurDuRecord(entree->donnees) == recherche->num_lect ? 0 : 1;
    case Critere::LectureOrvane:
        return entree->type == kHandleLectureOrvane && LecteurDuRecord(entree->donnees) == recherche->num_lect ? 0 : 1;
    }
    return 1;
}

void LibererItems(void* donnees)
{
    auto* items = static_cast<NoltResultatItem*>(donnees);
    if (!items) return;
    // Only the first record's `restant` holds the array length. Each item's data is freed, then
    // the single block.
    const std::uint16_t nombre = items[0].restant;
    for (std::uint16_t i = 0; i < nombre; ++i) std::free(items[i].donnees);
    std::free(items);
}

void LibererDonnees(const EntreeHandle& entree)
{
    switch (entree.type) {
    case kHandleLectureCps:
    case kHandleLectureOrvane:
        NoltDebug(entree.type == kHandleLectureCps ? "[delete handle CPS %d]" : "[delete handle Orvane %d]",
                  entree.numero);
        if (g_liberations[static_cast<std::size_t>(entree.type)])
            g_liberations[static_cast<std::size_t>(entree.type)](entree.donnees);
        else
            std::free(entree.donnees);
        break;
    case kHandleSignature:
    case kHandleCertificat:
        NoltDebug("[delete handle m\xE9moire %d]", entree.numero);
        std::free(entree.donnees);
        break;
    case kHandleItems:
        NoltDebug("[delete  m\xE9moire %d]", entree.numero);
        LibererItems(entree.donnees);
        break;
    default: NoltDebug("[handle inconnu %d]", entree.numero); break;
    }
}

bool Cherche(const Cle& cle)
{
    return g_registre && list_find(g_registre, &cle) != nullptr;
}

} // namespace

void NoltDeclarerLiberation(int type, NoltLiberationDonnees liberer)
{
    if (type == kHandleLectureCps || type == kHandleLectureOrvane)
        g_liberations[static_cast<std::size_t>(type)] = liberer;
}

int new_Handle(void* donnees, int type)
{
    auto* entree = static_cast<EntreeHandle*>(std::calloc(1, sizeof(EntreeHandle)));
    if (!entree) {
        NoltDebug("[new_Handle] Pas d'allocation memoire, Erreur");
        return 0;
    }
    // With no registry, a fresh list is made and numbering restarts at 1. Otherwise the next
    // number is one more than the last given.
    if (!g_registre || g_compteur == 0) {
        list_free(g_registre);
        g_registre = list_new(Comparer);
        if (!g_registre) {
            g_compteur = 0;
            NoltDebug("[new_Handle] Pas d'allocation memoire, Erreur");
            std::free(entree);
            return 0;
        }
        g_compteur = 1;
    } else {
        ++g_compteur;
    }
    entree->numero = g_compteur;
    entree->type = type;
    entree->donnees = donnees;
    if (list_push(g_registre, entree) != 0) {
        NoltDebug("[new_Handle] Pas d'allocation memoire, Erreur");
        std::free(entree);
        return 0;
    }
    NoltDebug("[new_Handle] created %d", entree->numero);
    return entree->numero;
}

void* find_Handle(const void* cle)
{
    // Returns the key itself, not the entry, once some entry's data equals it.
    if (!Cherche({Critere::Donnees, 0, cle, 0})) return nullptr;
    NoltDebug("[find_Handle]");
    return const_cast<void*>(cle);
}

int testHandle(int numero)
{
    NoltDebug("[testHandle %d]", numero);
    if (!g_registre) {
        NoltDebug("Handle NULL");
        return 1;
    }
    return Cherche({Critere::Numero, numero, nullptr, 0}) ? 0 : 1;
}

int testRessourceCPS(std::uint16_t num_lect)
{
    NoltDebug("[testRessourceCPS]");
    return Cherche({Critere::LectureCps, 0, nullptr, num_lect}) ? 0 : 1;
}

int testRessourceOrvane(std::uint16_t num_lect)
{
    NoltDebug("[testRessourceOrvane]");
    return Cherche({Critere::LectureOrvane, 0, nullptr, num_lect}) ? 0 : 1;
}

NOLT_ERROR libererHandle(int numero)
{
    if (testHandle(numero) != 0) {
        NoltInfo(" API=NOLT_LibererRessource %d, non trouvee", numero);
        return NOLT_ERR_HANDLE;
    }
    // testHandle left the matching node current.
    auto* entree = static_cast<EntreeHandle*>(list_del(g_registre));
    if (entree) {
        LibererDonnees(*entree);
        std::free(entree);
    }
    return NOLT_OK;
}

void NoltLibererTousHandles()
{
    if (!g_registre) return;
    NoltDebug("Liberation total ressources : %d", g_registre->nombre);
    // Entries are freed while the nodes still exist, and list_free releases the nodes afterwards.
    for (void* donnee = list_first(g_registre); donnee; donnee = list_next(g_registre)) {
        auto* entree = static_cast<EntreeHandle*>(donnee);
        LibererDonnees(*entree);
        std::free(entree);
    }
    list_free(g_registre);
    // Clearing the pointer makes the next new_Handle build a new registry and restart numbering at
    // 1.
    g_registre = nullptr;
}

int NoltNombreHandles()
{
    return g_registre ? g_registre->nombre : 0;
}

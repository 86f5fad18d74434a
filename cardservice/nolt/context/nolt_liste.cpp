/*
 * Implements a doubly linked list of untyped pointers with a current-node cursor. Push, find,
 * find_data and first move that cursor, next advances it, and list_del removes the node under it.
 * The list never owns the data it points to: deleting or freeing releases nodes only, and callers
 * free their data.
 */
#include "cardservice/nolt/context/nolt_liste.h"

#include <cstdlib>

#include "cardservice/nolt/base/nolt_trace.h"

NoltListe* list_new(NoltComparaison comparer)
{
    NoltDebug("list_new start ...");
    auto* liste = static_cast<NoltListe*>(std::calloc(1, sizeof(NoltListe)));
    if (liste) liste->comparer = comparer;
    NoltDebug("list_new end ...");
    return liste;
}

int list_push(NoltListe* liste, void* donnee)
{
    NoltDebug("list_push start ...");
    auto* noeud = liste ? static_cast<NoltNoeud*>(std::calloc(1, sizeof(NoltNoeud))) : nullptr;
    if (!noeud) {
        NoltDebug("list_push end ...");
        return -1;
    }
    noeud->donnee = donnee;
    noeud->precedent = liste->dernier;
    if (liste->dernier)
        liste->dernier->suivant = noeud;
    else
        liste->premier = noeud;
    liste->dernier = noeud;
    // A push leaves the new node current, so a later list_del without a search removes the newest
    // entry.
    liste->courant = noeud;
    ++liste->nombre;
    NoltDebug("list_push end ...");
    return 0;
}

void* list_del(NoltListe* liste)
{
    NoltEntree("[list_del]");
    NoltNoeud* noeud = liste ? liste->courant : nullptr;
    if (!noeud) {
        NoltSortie("[list_del]");
        return nullptr;
    }
    if (noeud->precedent)
        noeud->precedent->suivant = noeud->suivant;
    else
        liste->premier = noeud->suivant;
    if (noeud->suivant)
        noeud->suivant->precedent = noeud->precedent;
    else
        liste->dernier = noeud->precedent;
    // After a removal the cursor moves to the following node, or to the preceding one when the
    // last was removed. It becomes null when the list empties.
    liste->courant = noeud->suivant ? noeud->suivant : noeud->precedent;
    --liste->nombre;
    void* donnee = noeud->donnee;
    std::free(noeud);
    NoltSortie("[list_del]");
    return donnee;
}

void* list_first(NoltListe* liste)
{
    if (!liste) return nullptr;
    liste->courant = liste->premier;
    return liste->courant ? liste->courant->donnee : nullptr;
}

void* list_next(NoltListe* liste)
{
    // At the end of the list, null is returned and the cursor stays on the last node.
    if (!liste || !liste->courant || !liste->courant->suivant) return nullptr;
    liste->courant = liste->courant->suivant;
    return liste->courant->donnee;
}

void* list_find(NoltListe* liste, const void* cle)
{
    if (!liste || !liste->comparer) return nullptr;
    for (NoltNoeud* noeud = liste->premier; noeud; noeud = noeud->suivant) {
        const int verdict = liste->comparer(noeud->donnee, cle);
        if (verdict == 0) {
            liste->courant = noeud;
            return noeud->donnee;
        }
        // A zero verdict is a match, a negative one ends the search with no match, and a positive
        // one continues to the next node.
        if (verdict < 0) break;
    }
    return nullptr;
}

// Compares pointers, not contents. Returns 0 and makes the node current when found, and -1 when
// not found or when there is no list.
int list_find_data(NoltListe* liste, const void* donnee)
{
    if (!liste) return -1;
    for (NoltNoeud* noeud = liste->premier; noeud; noeud = noeud->suivant) {
        if (noeud->donnee == donnee) {
            liste->courant = noeud;
            return 0;
        }
    }
    return -1;
}

void list_free(NoltListe* liste)
{
    if (!liste) return;
    NoltNoeud* noeud = liste->premier;
    while (noeud) {
        NoltNoeud* suivant = noeud->suivant;
        std::free(noeud);
        noeud = suivant;
    }
    // Frees the nodes and the header but none of the data they point to.
    std::free(liste);
}

void list_dump(const NoltListe* liste)
{
    NoltEntree("[list_dump]");
    if (liste) {
        NoltDebug("list 0x%p:", static_cast<const void*>(liste));
        NoltDebug("count = %d\tfirst = %p\tcurr = %p\tlast = %p", liste->nombre, static_cast<void*>(liste->premier),
                  static_cast<void*>(liste->courant), static_cast<void*>(liste->dernier));
        int rang = 0;
        for (const NoltNoeud* noeud = liste->premier; noeud; noeud = noeud->suivant)
            NoltDebug("%04d: prev = %p\tptr = %p\tnext = %p", rang++, static_cast<void*>(noeud->precedent),
                      noeud->donnee, static_cast<void*>(noeud->suivant));
    }
    NoltSortie("[list_dump]");
}

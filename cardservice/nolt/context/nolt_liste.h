// Doubly linked list of the card-management layer: it keeps insertion order and a
// current node, which the walks move. Used by the handle registry and by the PKCS#11
// layer's session list. The list owns its nodes, never the data they point to.
#pragma once

// Compares an entry's data with a search key: 0 match, 1 go on, -1 stop the search.
using NoltComparaison = int (*)(const void* donnee, const void* cle);

struct NoltNoeud {
    NoltNoeud* suivant;
    NoltNoeud* precedent;
    void* donnee;
};

struct NoltListe {
    int nombre;
    NoltNoeud* premier;
    NoltNoeud* courant;
    NoltNoeud* dernier;
    NoltComparaison comparer;
};

// A zeroed header with its comparison call-back; null when memory runs out.
NoltListe* list_new(NoltComparaison comparer);
// Appends a node at the end and makes it current. 0, or -1 (no list, no memory).
int list_push(NoltListe* liste, void* donnee);
// Unlinks the current node; its next node (else its previous one) becomes current.
// Returns the node's data, or null when there is no current node.
void* list_del(NoltListe* liste);
// Makes the first node current and returns its data (null for an empty list).
void* list_first(NoltListe* liste);
// Moves to the next node and returns its data (null at the end, current unchanged).
void* list_next(NoltListe* liste);
// Walks from the first node with the comparison call-back; the match becomes current.
// Returns its data, or null.
void* list_find(NoltListe* liste, const void* cle);
// Makes current the node that holds `donnee`. 0, or -1 when no node holds it.
int list_find_data(NoltListe* liste, const void* donnee);
// Frees every node and the header (not the data).
void list_free(NoltListe* liste);
// Writes the list's nodes at DEBUG.
void list_dump(const NoltListe* liste);

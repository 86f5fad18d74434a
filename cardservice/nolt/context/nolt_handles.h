// Registry of the handles through which the card-management layer hands out its
// results. Each handle owns its data until NOLT_LibererRessource or the layer's end;
// the data is allocated with malloc and freed here according to its kind.
#pragma once

#include <cstdint>

#include "cardservice/nolt/base/nolt_codes.h"

// Kinds of handle data.
inline constexpr int kHandleLectureCps = 1;    // CPS read record (first word: reader number)
inline constexpr int kHandleLectureOrvane = 2; // Orvane read record (first word: reader number)
inline constexpr int kHandleSignature = 3;     // signature buffer
inline constexpr int kHandleCertificat = 4;    // certificate buffer
inline constexpr int kHandleItems = 5;         // array of NoltResultatItem

// Result of one requested item (configuration items, card items). The array is one
// block; `restant` of the first record is the array's length.
struct NoltResultatItem {
    std::uint16_t restant;  // items from this one to the end of the array
    void* donnees;          // malloc'ed copy of the item's value, or null
    std::uint16_t code;     // 0 or the item's NOLT_ERROR
    std::uint32_t longueur; // bytes of data (texts count their NUL)
};

// How the owner of a read record (kinds 1 and 2) frees it, inner blocks included. The
// layer's top registers one per kind before any handle of that kind is made; without
// one the record itself is freed.
using NoltLiberationDonnees = void (*)(void* donnees);
void NoltDeclarerLiberation(int type, NoltLiberationDonnees liberer);

// Registers `donnees` under a new handle number (from 1). Returns the number, or 0
// when memory runs out (the data then stays with the caller).
int new_Handle(void* donnees, int type);
// The handle whose data `cle` points to: returns `cle` when an entry holds it, else null.
void* find_Handle(const void* cle);
// 0 when `numero` is registered, 1 when not.
int testHandle(int numero);
// 1 when no CPS (resp. Orvane) read handle is open for the reader, 0 when one is.
int testRessourceCPS(std::uint16_t num_lect);
int testRessourceOrvane(std::uint16_t num_lect);
// Frees the handle and its data: 0, or 0xA025 when it is not registered.
NOLT_ERROR libererHandle(int numero);
// The layer's end: frees every handle's data and the registry; numbering restarts at 1.
void NoltLibererTousHandles();
// Number of registered handles (0 without a registry).
int NoltNombreHandles();

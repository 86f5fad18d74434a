// EF-INFOTECH, the generation-2 card's directory of its objects:
//
//   E0 len { A0 L { 80 02 cache-key, 81 04 date, 82 n kind index record, ... }, entries }
//
// Each entry: tag 80 (file), 81 (key) or 82 (other), length n, an 8-character name
// padded with blanks, then n - 8 data bytes: kind 'M'/'V' and index of the application
// record holding the object, its 2-byte identifier, a 16-bit value (a file's size; a
// key's security environment in the high byte).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cardaccess/api/codes.h"
#include "cardaccess/orvane2/ias_context.h"

// The first bytes read from the card, enough for the cache key and the date.
constexpr size_t kTailleEnteteEfInfotech = 20;
// The whole file: E0 header, A0 template (at most 257 bytes) and the entry region.
constexpr size_t kTailleEfInfotechMax = 4 + 2 + 255 + kTailleRegionEfInfotech;
constexpr size_t kTailleNomEntree = 8;
// An entry's tag followed by its data bytes (at most 255 - 8), zero-filled beyond.
constexpr size_t kTailleDescripteur = 256;
constexpr uint8_t kTagEntreeCle = 0x81;
// The mapping version the library reads.
constexpr uint8_t kVersionMapping = 0x01;
// A cache key beginning FF keeps the file out of "ef_infotech2.bin".
constexpr uint8_t kCleHorsCache = 0xFF;

struct EnteteEfInfotech {
    uint8_t cleCache[2];   // item 80: first byte, mapping version
    uint8_t date[4];       // item 81
    uint32_t tailleTotale; // E0 header plus its content
};

// The E0 header, the A0 tag, and items 80 and 81 within the first 20 bytes (other
// bytes stepped over one at a time). 0, or 130 when one is missing or an item's value
// is not 2 (80) or 4 (81) bytes long.
CodeRetourBrimsel AnalyseEnteteEfInfotech(const uint8_t* octets, size_t taille, EnteteEfInfotech* entete);

// The whole file: walks the A0 template into the reader's application records and
// `nomMf`, and gives the content length, the template size and where the entries
// start. Traces its refusals. 0, or 130 (also for data larger than the fields that
// hold them: record index above 49, record above 32 bytes, MF name above 16 bytes,
// an entry region above 1,024 bytes, an item or the content past the data).
CodeRetourBrimsel AnalyseContenuEfInfotech(uint16_t num_lect, const uint8_t* fichier, size_t taille,
                                           ContexteIasLecteur& contexte, uint32_t* longueurContenu,
                                           uint32_t* tailleTemplate, size_t* debutEntrees);

struct EntreeEfInfotech {
    uint8_t tag;
    const uint8_t* donnees;
    size_t tailleDonnees;
};

// The entry named `nom` (8 bytes compared exactly) in the region; the walk stops at the
// first byte that is not 80, 81 or 82, or at an entry that does not fit.
bool TrouveEntreeEfInfotech(const uint8_t* region, size_t longueur, const char* nom, EntreeEfInfotech* entree);

// The searches over the reader's entry region. Each traces "ERROR = Fichier %s non
// trouvé dans le fichier EF-INFOTECH" and answers 130 when the name is absent.
// Descriptor: the entry's tag then its data bytes, kTailleDescripteur bytes; value:
// data bytes 4 and 5.
CodeRetourBrimsel RechercheEntree(uint16_t num_lect, const char* nom, uint8_t* descripteur, uint16_t* valeur);
// Data byte 4: a key's security environment number.
CodeRetourBrimsel RechercheEntreeOctet(uint16_t num_lect, const char* nom, uint8_t* octet);
// The entry's tag (0x81 for a key).
CodeRetourBrimsel RechercheEntreeCle(uint16_t num_lect, const char* nom, uint8_t* tag);
// The last two data bytes of the entry, over any region (the file being read).
CodeRetourBrimsel RechercheTailleOrvane1(uint16_t num_lect, const uint8_t* region, size_t longueur, const char* nom,
                                         uint32_t* taille);

// The key name as the card names it: up to 8 characters, padded with blanks to 8, and
// a terminator ("SIG-AMO" gives "SIG-AMO ", "" gives 8 blanks).
void CompletionNomCle(const char* nom, char resultat[kTailleNomEntree + 1]);

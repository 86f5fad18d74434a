/* Counting the readers of one card kind in the card-management layer's list. */
#ifndef CORDALIS_UTIL_READER_LIST_H
#define CORDALIS_UTIL_READER_LIST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Card kinds of a reader entry (its unsigned 16-bit card-type word). */
#define UTIL_READER_CARD_ORVANE 1
#define UTIL_READER_CARD_CPS 2

/* Count the entries holding a CPS (kind 2) or an Orvane card (kind 1).
 * The reader record is the card access library's; the caller describes it, e.g.
 *   FindUniqueCpsReader(list, n, sizeof(InfosLecteur), offsetof(InfosLecteur, type_carte), &m)
 *   entries        the first record
 *   count          number of records
 *   entrySize      size of one record
 *   cardKindOffset offset of the unsigned 16-bit card-type word in a record
 *   matches        in/out: increased by one per matching entry (never reset here)
 * Returns the index of the last matching entry when *matches is at most 1
 * afterwards, else 0. */
uint16_t FindUniqueCpsReader(const void* entries, uint16_t count, size_t entrySize, size_t cardKindOffset,
                             uint16_t* matches);
uint16_t FindUniqueOrvaneReader(const void* entries, uint16_t count, size_t entrySize, size_t cardKindOffset,
                                uint16_t* matches);

#ifdef __cplusplus
}
#endif

#endif

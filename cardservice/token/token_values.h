// The values the token documents derive from the card data, and the challenge
// conversion of a token request.
#pragma once

#include <cstdint>

#include "cardservice/library/context/libkarvo_context.h"

// The NIR key of the first 13 characters of `nir` (fewer when the text is shorter): two
// digits, 01 to 97, written to cle[0..1] without a terminator. The 7th character "A" or
// "B" (Corsica) counts as the department 19 or 18.
void CalculerCleNir(const char* nir, char cle[2]);

// The card's internal serial number as the token shows it: 8 upper-case hexadecimal
// digits and a terminator. For the application number 0x3FB9 the four bytes are written
// as they stand; otherwise they are repacked (three bits of s0 alone, its fourth bit
// above the low seven bits of s1, then s2 and s3).
void ReconditionnerNumSerie(std::uint32_t numApplication, const std::uint8_t serie[4], char sortie[9]);

// Writes octets[premier..dernier] as upper-case hexadecimal digits from sortie[0], then a
// terminator, and returns the index after the last byte; only the terminator when
// `premier` is beyond `dernier`.
int ConvertirHexa(const std::uint8_t* octets, char* sortie, int premier, int dernier);

// An ASCII digit or letter: what a challenge is made of.
bool EstCaractereAlea(char caractere);

// The challenge (hexadecimal text; letters beyond F count 16 to 35) into bytes, two
// characters a byte, into `octets` (256 bytes, cleared by the caller).
// @return 0    converted (an empty challenge converts to nothing)
// @return 263  odd length, longer than 264 characters, or a character neither a digit
//              nor a letter (traced at 300)
LibKarvoErrorCode PreparerSignatureAlea(const LibKarvoContext* contexte, const char* alea, std::uint8_t octets[256]);

// The token envelope: the document compressed (zlib), encrypted with AES-128-ECB under a
// fresh key, that key wrapped with the server's built-in RSA public key (PKCS#1 v1.5),
// the whole Base64-encoded into one line.
//
// Envelope bytes before Base64: 01 10 | 82 01 00 | 256-byte wrapped key | ciphertext.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cardservice/library/context/libkarvo_context.h"

inline constexpr std::size_t kTailleCleAes = 16;
inline constexpr std::size_t kTailleBlocCle = 256;
inline constexpr std::size_t kDebutChiffre = 261; // header, DER length, key block

// Writes the DER length of `longueur` (one byte below 128, else 0x80 + count and the
// length big-endian in as few bytes as it needs) and returns the bytes written (1 to 5).
std::size_t EcrireLongueurDer(std::uint32_t longueur, std::uint8_t sortie[5]);

// Seals `document` (zero-terminated, at most 7,999 characters) into `sortie` as one
// zero-terminated Base64 line. On failure `sortie` is left as it was.
// @param[out] sortie         the token
// @param[in]  tailleSortie   size of `sortie`, terminator included
// @return 0    sealed
// @return 2    the key could not be wrapped (exit line traced at 700)
// @return 265  compression, random bytes or encryption failed, or the document or the
//              token does not fit its buffer
LibKarvoErrorCode CompresserJeton(const LibKarvoContext* contexte, const char* document, char* sortie,
                                  std::size_t tailleSortie);

// An RSA public key as the library holds it: modulus and exponent, big-endian.
struct CleRsaPublique {
    const std::uint8_t* module;
    std::size_t tailleModule;
    const std::uint8_t* exposant;
    std::size_t tailleExposant;
};

// The server's key built into the library.
CleRsaPublique CleServeurIntegree();

// CompresserJeton with the key given: the library's only caller passes the built-in
// key; the tests pass keys of their own (no setting reaches it).
LibKarvoErrorCode ScellerJeton(const LibKarvoContext* contexte, const char* document, char* sortie,
                               std::size_t tailleSortie, const CleRsaPublique& cle);

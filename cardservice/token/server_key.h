// The web application server's RSA-2048 public key, built into the library: the
// modulus big-endian behind a leading zero byte, and the public exponent 65537. The
// build writes the values from the key it is given (or from its development key).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kTailleModuleCleServeur = 257;
inline constexpr std::size_t kTailleExposantCleServeur = 3;

extern const std::uint8_t kModuleCleServeur[kTailleModuleCleServeur];
extern const std::uint8_t kExposantCleServeur[kTailleExposantCleServeur];

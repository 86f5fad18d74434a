// The ATR patterns of the card families, with the ATR length each family's reference
// ATR has. Plain byte tests: an ATR shorter than the bytes a pattern looks at fails it.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t kLongueurAtrOrvane1 = 9;
constexpr size_t kLongueurAtrOrvane2 = 10;
constexpr size_t kLongueurAtrCps = 17;

// 1 when the ATR matches the family's pattern, else 0.
int EstAtrCps(const uint8_t* atr, size_t longueur);
int EstAtrOrvane1(const uint8_t* atr, size_t longueur);
int EstAtrOrvane2(const uint8_t* atr, size_t longueur);

// The card walk: one card (or a CPS and an Orvane card) played from fuzz input through
// the fake PC/SC, and every path of the libraries that walks card answers run over it,
// from the card access functions to the card-management reads and the token.
//
// Input: byte 0 chooses the scenario (the card images and the calls), byte 1 the
// options (which card of two takes the faults, the PIN given, the authentication
// asked), then records of 5 bytes [command (2 bytes, high first), kind, a, b]: the
// answer to the card's command number `command` (from 0, counted over the execution)
// is changed by `kind`:
//   0 byte a (modulo the answer's length) XOR b      3 a % 64 bytes of value b inserted
//   1 byte a (modulo the answer's length) set to b     before the status word
//   2 cut to a bytes                                  4 status word replaced by a b
//   5 the card is torn away at this command (the first such record counts)
// Each execution starts afresh: an empty data folder, a reset fake PC/SC, the test
// PKCS#11 module set up from the configuration file of the scenario's CPS (its PIN,
// certificates and the CPS reader's slot), and every library ended. Every block a call
// hands out is read over the length it announces. Returns 0; aborts (naming the
// property) when a call breaks one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace card_walk {

int Play(const std::uint8_t* data, std::size_t size);

std::size_t NombreScenarios();
// Whether `scenario`, its cards as their images hold them, reaches its successful end:
// the reads answer 0 (the PIN-protected ones with the card's PIN), the token is made.
bool FinAttendue(std::uint8_t scenario);
// The first call of the last Play's road to its successful end that did not succeed,
// with its code ("NOLT_LireCPS answered 0xA005"); empty when all did.
const std::string& Manque();

} // namespace card_walk

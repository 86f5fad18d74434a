// Reading the browser's query keys, with the sizes and rules of the routes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zelmor {

// Buffer sizes of the keys: a value holds at most the size less one character.
inline constexpr std::size_t kTailleUrl = 256;   // SERVEUR, ERREUR, AUTH, VERSIONLIB
inline constexpr std::size_t kTailleAlea = 129;  // ALEA
inline constexpr std::size_t kTailleCourte = 10; // INDEX, CPS

// The decoded value of `cle` (case-insensitive) in `query`, or nullopt when the key is
// absent, empty or longer than `taille` - 1 characters. A null query has no keys.
std::optional<std::string> LireCle(const char* query, const char* cle, std::size_t taille);

// `query` as the request trace shows it: the value of every AUTH key (the web
// application's session value; the name compared without case, as LireCle finds keys)
// written "***", the rest unchanged. A null query gives "".
std::string QueryPourTrace(const char* query);

// The Etat of the token form for an INDEX value: "0" when the value, after white space,
// does not begin with a decimal integer (sign allowed) although it holds more than white
// space; "1" otherwise.
const char* EtatIndex(const std::string& index);

// The decimal integer at the start of `texte` (after white space, sign allowed), clamped
// to the int range; 0 when nothing converts.
int EntierAuDebut(const std::string& texte);

} // namespace zelmor

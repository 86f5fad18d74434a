// Result codes of the library's exports (LibKarvoErrorCode). Clients turn them into
// texts and into the online service's codes through the exports; the token steps and
// the requests return them as named here.
#pragma once

// The exports' int result; the public header declares the same type.
typedef int LibKarvoErrorCode;

inline constexpr LibKarvoErrorCode KARVO_OK = 0;
inline constexpr LibKarvoErrorCode KARVO_ERR_INCONNUE = 1;       // any other card-management error
inline constexpr LibKarvoErrorCode KARVO_ERR_NON_INITIALISE = 2; // null handle; also a failed key wrap
inline constexpr LibKarvoErrorCode KARVO_ERR_PARAMETRE = 3;      // null output or argument
inline constexpr LibKarvoErrorCode KARVO_ERR_INIT_LIBKARVO = 4;  // a call-back is missing
inline constexpr LibKarvoErrorCode KARVO_ERR_INIT_NOLT = 5;
inline constexpr LibKarvoErrorCode KARVO_ERR_PKCS11 = 6;
inline constexpr LibKarvoErrorCode KARVO_ERR_REINIT_TRACES = 7;
inline constexpr LibKarvoErrorCode KARVO_ERR_AUCUNE_RESSOURCE = 256;
inline constexpr LibKarvoErrorCode KARVO_ERR_AUCUNE_CPS = 257;
inline constexpr LibKarvoErrorCode KARVO_ERR_AUCUNE_ORVANE = 258;
inline constexpr LibKarvoErrorCode KARVO_ERR_CPS_NON_SELECTIONNEE = 259;
inline constexpr LibKarvoErrorCode KARVO_ERR_ORVANE_NON_SELECTIONNEE = 260;
inline constexpr LibKarvoErrorCode KARVO_ERR_LECTURE_CPS = 261;
inline constexpr LibKarvoErrorCode KARVO_ERR_LECTURE_ORVANE = 262;
inline constexpr LibKarvoErrorCode KARVO_ERR_SIGNATURE_ORVANE = 263; // also a malformed challenge
inline constexpr LibKarvoErrorCode KARVO_ERR_NATURES_DIFFERENTES = 264;
inline constexpr LibKarvoErrorCode KARVO_ERR_COMPRESSION_JETON = 265; // also a token too large for its buffer
inline constexpr LibKarvoErrorCode KARVO_ERR_CPS_BLOQUEE = 512;
inline constexpr LibKarvoErrorCode KARVO_ERR_CPS_INVALIDE = 513;
inline constexpr LibKarvoErrorCode KARVO_ERR_ORVANE_INVALIDE = 514;

// The token requests on the readers already chosen: both cards read (the CPS unless
// MASK_SANS_CPS is set), the Orvane card's cryptogram over the challenge, the document
// and its envelope. Every handle of the layer is released on every path; the token
// buffers of the context are written only by a new envelope.
#pragma once

#include "cardservice/library/context/libkarvo_context.h"
#include "cardservice/library/requests/poignee_nolt.h"

// The full token of `ressourceCps` and `ressourceOrvane` into `jetonCompresse`.
// @return 0    sealed
// @return 263  malformed challenge, or the cryptogram failed
// @return 264  the CPS's nature is not R or T, or differs from the Orvane card's
// @return 2, 265  the envelope's failures, as they stand
// @return other  a card-management failure, converted (262 also for an Orvane
//                answer that does not fit its fields, 261 for a CPS one)
LibKarvoErrorCode ProduireJeton(LibKarvoContext* contexte, const char* alea, const NoltAppels& appels);

// The reduced token of `ressourceOrvane` into `jetonReduitCompresse`; the codes as above.
LibKarvoErrorCode ProduireJetonReduit(LibKarvoContext* contexte, const NoltAppels& appels);

// The bracket lines around the document (at 800) and the token (at 700).
inline constexpr const char* kDebutJeton = "---------------------JETON---------------------";
inline constexpr const char* kDebutJetonCompresse = "----------------JETON COMPRESSE----------------";
inline constexpr const char* kFinJeton = "-----------------------------------------------";
inline constexpr const char* kDebutJetonReduit = "-----------------JETON REDUIT-----------------";
inline constexpr const char* kDebutJetonReduitCompresse = "------------JETON REDUIT COMPRESSE------------";
inline constexpr const char* kFinJetonReduit = "----------------------------------------------";

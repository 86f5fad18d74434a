// The token documents: one-line XML, ISO-8859-1, every value between single quotes and
// XML-escaped, at most 7,999 characters in the caller's 8,000-byte buffer.
#pragma once

#include "cardservice/library/context/libkarvo_context.h"
#include "cardservice/token/token_input.h"

// The full token: the professional blocks (unless MASK_SANS_CPS is set in
// donnees.masque), the insured, each beneficiary and the card block with the cryptogram.
// @param[out] sortie  kTailleJeton bytes; the zero-terminated document, or empty on failure
// @return 0    built (exit line traced at 700)
// @return 263  the cryptogram holds fewer bytes than the certificate shows (8, or 16
//              with the generation-2 key)
// @return 265  the document would pass 7,999 characters
LibKarvoErrorCode GenererJeton(const LibKarvoContext* contexte, const DonneesJeton& donnees, char* sortie);

// The reduced token: the card's enroller number and internal serial number.
// @return 0 built, 265 too large for the buffer (not with the fixed fields it shows)
LibKarvoErrorCode GenererJetonReduit(const LibKarvoContext* contexte, const DonneesJeton& donnees, char* sortie);

// Result codes of the generation-2 command set and of its offline authentication,
// beside the library's common ones (cardaccess/api/codes.h).
#pragma once

#include "cardaccess/api/codes.h"

// EF-INFOTECH: no tag E0 or A0, items 80/81 missing, 'M' record without 2F, mapping
// version other than 1, an entry not found, data larger than the fields that hold it.
constexpr CodeRetourBrimsel BRIM_ERR_EF_INFOTECH = 130;
// The card's signature over the challenges does not verify.
constexpr CodeRetourBrimsel BRIM_ERR_AUTH_OFFLINE = 133;
// A certificate, key entry or key is unusable (the certification chain does not hold).
constexpr CodeRetourBrimsel BRIM_ERR_CVC = 134;
// The table of contents of "ORVANE 1" has no zone-51 word before its end word.
constexpr CodeRetourBrimsel BRIM_ERR_TABLE_ORVANE1 = 0x1000;
// A cached selection met a card that is present but not powered.
constexpr CodeRetourBrimsel BRIM_ERR_CARTE_NON_ALIMENTEE = 67;

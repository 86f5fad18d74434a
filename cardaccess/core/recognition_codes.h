// Result codes of recognition beside the library's common ones (cardaccess/api/codes.h).
#pragma once

#include "cardaccess/api/codes.h"

// A control bit set in a word of the manufacturing zone or of the re-read serial block.
constexpr CodeRetourBrimsel BRIM_ERR_FORMAT_ZONE = 129;
// EF-DIR's control parameters without template 62 or tag 80.
constexpr CodeRetourBrimsel BRIM_ERR_FCP_EF_DIR = 131;
// The generation-2 directory selection or test ended on status 6A 81.
constexpr CodeRetourBrimsel BRIM_ERR_EF_DIR_6A81 = 0x0820;
constexpr CodeRetourBrimsel BRIM_ERR_TEST_V2_6A81 = 0x0823;

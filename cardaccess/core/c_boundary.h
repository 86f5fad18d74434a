// The edge of the library's C interface: no C++ exception may leave an extern "C"
// function. Every entry point is noexcept and ends in
//
//     } catch (...) {
//         return ReponseExceptionC("L_Init");
//     }
//
// so that what the body lets out (an allocation failure while a per-reader table grows,
// a container that cannot grow) is traced and answered with the internal-failure code.
#pragma once

#include "cardaccess/api/codes.h"

// Called from a catch handler: traces the exception in flight with the function's name
// and gives 98 (BRIM_ERR_INTERNE).
CodeRetourBrimsel ReponseExceptionC(const char* fonction) noexcept;

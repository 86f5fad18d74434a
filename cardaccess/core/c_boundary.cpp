#include "cardaccess/core/c_boundary.h"

#include <exception>
#include <new>

#include "cardaccess/core/library_trace.h"
#include "trace/category.h"

CodeRetourBrimsel ReponseExceptionC(const char* fonction) noexcept
{
    // Short of memory, the trace itself may fail: the answer does not depend on it.
    try {
        try {
            throw;
        } catch (const std::bad_alloc&) {
            TraceBrimsel(0, LOG4C_PRIORITY_ERROR, "%s : %s", fonction, kTexteErreurAllocation);
        } catch (const std::exception& erreur) {
            TraceBrimsel(0, LOG4C_PRIORITY_ERROR, "%s : erreur interne (%s)", fonction, erreur.what());
        } catch (...) {
            TraceBrimsel(0, LOG4C_PRIORITY_ERROR, "%s : erreur interne", fonction);
        }
    } catch (...) {
    }
    return BRIM_ERR_INTERNE;
}

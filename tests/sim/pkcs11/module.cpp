// The test PKCS#11 module: C_GetFunctionList only, forwarding to the shared fake state.
#include "tests/sim/pkcs11/pkcs11_fake.h"

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    if (!list) return CKR_ARGUMENTS_BAD;
    *list = sim::pkcs11::FunctionList();
    return CKR_OK;
}

// The test PKCS#11 module: C_GetFunctionList only, forwarding to the shared fake state.
// In a process that does not control that state itself, a configuration file named by
// the environment sets it up (pkcs11_configuration.h).
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "tests/sim/pkcs11/pkcs11_configuration.h"
#include "tests/sim/pkcs11/pkcs11_fake.h"

namespace {

// Loaded once per load of the module; a file that cannot be used leaves the module unusable.
bool Configured() noexcept
{
    static std::once_flag once;
    static bool usable = true;
    try {
        std::call_once(once, [] {
            const char* path = std::getenv(sim::pkcs11::kConfigurationVariable);
            if (path == nullptr || *path == '\0') return;
            std::string reason;
            usable = sim::pkcs11::LoadConfigurationFile(path, reason);
            if (!usable) std::fprintf(stderr, "test PKCS#11 module: %s\n", reason.c_str());
        });
    } catch (...) {
        usable = false;
    }
    return usable;
}

} // namespace

// pkcs11.h declares it without noexcept, so its definition cannot add it;
// nothing it calls throws.
extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    if (!list) return CKR_ARGUMENTS_BAD;
    if (!Configured()) return CKR_GENERAL_ERROR;
    *list = sim::pkcs11::FunctionList();
    return CKR_OK;
}

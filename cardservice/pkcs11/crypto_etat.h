// State shared by the PKCS#11 layer's files.
#pragma once

#include <string>
#include <vector>

#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_liste.h"
#include "cardservice/pkcs11/crypto.h"
#include "platform/dynamic_library.h"

struct SlotCrypto {
    char nomRessource[kTailleNomRessource];
    CK_SLOT_ID slot;
};

struct EtatCrypto {
    platform::DynamicLibrary module;
    std::string nomModule;
    bool moduleTrouve = false;
    CK_FUNCTION_LIST_PTR fonctions = nullptr;
    bool initialise = false;
    std::string nomApplication;
    NoltListe* sessions = nullptr;
    std::vector<SlotCrypto> slots;
};

EtatCrypto& Crypto();

// "Erreur 0x%08X retournee par <fonction>" and the conversion of `code`.
NOLT_ERROR ErreurCrypto(const char* fonction, CK_RV code);

// A CRYPTO_ function's entry line now and its exit line on every return.
class CadreCrypto {
public:
    explicit CadreCrypto(const char* nom) : nom_(nom) { NoltEntree("%s", nom_); }
    ~CadreCrypto() { NoltSortie("%s", nom_); }
    CadreCrypto(const CadreCrypto&) = delete;
    CadreCrypto& operator=(const CadreCrypto&) = delete;

private:
    const char* nom_;
};

// One call into the module between its "<C_x> start ..." and "<C_x> end ..." lines.
template <typename Appel>
CK_RV AppelPkcs11(const char* nom, Appel appel)
{
    NoltDebug("%s start ...", nom);
    const CK_RV rv = appel();
    NoltDebug("%s end ...", nom);
    return rv;
}

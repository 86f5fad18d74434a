// State shared by the PKCS#11 layer's files.
#pragma once

#include <string>
#include <vector>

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

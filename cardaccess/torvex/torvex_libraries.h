// Loading the manager's two libraries from the folder of the setting [torvex]
// LibraryDir, by absolute path, and looking their entry points up by name at each call.
#pragma once

#include <stdint.h>

#include "cardaccess/api/codes.h"

// Load the library when it is not loaded: 0, or 98 when it cannot be.
CodeRetourBrimsel usChargeTorvexClient();
CodeRetourBrimsel usChargeTorvexInfo();
// Unload and forget the library.
CodeRetourBrimsel DechargeTorvexClient();
CodeRetourBrimsel DechargeTorvexInfo();
// The entry point `nom`, or null (traced) when the library is not loaded or lacks it.
void* FonctionTorvexClient(const char* nom);
void* FonctionTorvexInfo(const char* nom);

// Typed look-up: FonctionTorvex<EchangeFn>(FonctionTorvexClient, "Echange").
template <typename Fn>
Fn FonctionTorvex(void* (*recherche)(const char*), const char* nom)
{
    return reinterpret_cast<Fn>(recherche(nom));
}

// Test seam: an entry point that the look-ups answer as missing, whatever the library
// exports, until the masks are cleared.
void MasqueFonctionTorvexPourTests(const char* nom);
void AnnuleMasquesTorvexPourTests();

// The card-management entry points as the library calls them: one table, bound to the
// layer's NOLT_ functions, that tests replace with a scripted layer to reach cases no
// card can give (a start without a module, a layer already started, item errors).
#pragma once

#include <cstdint>

#include "cardaccess/api/infos_lecteur.h"
#include "cardservice/nolt/context/nolt_handles.h"

struct NoltParamInit;
struct NoltDemandeItem;

struct NoltAppels {
    int (*Init)(const NoltParamInit* params);
    int (*Terminer)();
    int (*ListeLecteurs)(InfosLecteur* liste, std::uint16_t* nombre);
    int (*ControlePresenceCarteCPS)(const char* ressource, char* numSerie, std::uint8_t* etat);
    int (*ControlePresenceCarteOrvane)(const char* ressource, char* numSerie, std::uint8_t* etat);
    int (*InfosCarte)(const char* ressource, std::uint16_t typeCarte, const NoltDemandeItem* demandes,
                      NoltResultatItem** resultats, int* handle);
    int (*LireCPS)(const char* ressource, const char* codePorteur, std::uint8_t format, std::uint16_t controleCouples,
                   void** donnees, int* taille, int* handle);
    int (*LireCertificatCPS)(const char* ressource, std::uint8_t type, std::uint16_t* taille, std::uint8_t** certificat,
                             int* handle);
    int (*LireConfig)(const char* const* items, NoltResultatItem** resultats, int* handle);
    int (*LireOrvane)(const char* ressourceOrvane, const char* ressourceCps, const char* codePorteur,
                      std::uint8_t forme, std::uint8_t protege, std::uint8_t authentification, const std::uint8_t* alea,
                      const char* numSerie, void** donnees, int* taille, int* handle);
    int (*CalculerCryptogrammeOrvane)(const char* ressource, std::uint16_t numeroCle, const char* nomCle,
                                      const std::uint8_t* donnees, std::uint16_t longueur, std::uint8_t** signature,
                                      std::uint16_t* longueurSignature, int* handle);
    int (*LibererRessource)(int handle);
};

// The table in force: the one installed for a test, else the layer's own functions.
const NoltAppels& Nolt();

// The layer's own functions.
const NoltAppels& NoltAppelsReels();

// Installs a test's table (null restores the layer's own). Call it between library calls.
void InstallerNoltPourTests(const NoltAppels* appels);

// True when the card-management code reports a failure: neither 0 nor a warning
// (0xA200 to 0xA2FF, the call did its work).
inline bool EchecNolt(int code)
{
    const int bas = code & 0xFFFF;
    return bas != 0 && !(bas >= 0xA200 && bas <= 0xA2FF);
}

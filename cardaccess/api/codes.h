// CodeRetourBrimsel: the unsigned 16-bit result of every function of the card access
// library. 0 is success, the error sits in the low byte and the card start functions
// add warning bits in the high byte.
#pragma once

#include <stdint.h>

typedef uint16_t CodeRetourBrimsel;

/* Every entry point of the library is noexcept: no C++ exception crosses its C interface. */
#ifdef __cplusplus
#define BRIM_NOEXCEPT noexcept
#else
#define BRIM_NOEXCEPT
#endif

constexpr CodeRetourBrimsel BRIM_OK = 0;
constexpr CodeRetourBrimsel BRIM_ERR_FICHIER_CONFIG = 1; // error in the configuration file (detail given)
constexpr CodeRetourBrimsel BRIM_ERR_FICHIER_ABSENT = 2; // configuration file missing or its path unusable
constexpr CodeRetourBrimsel BRIM_ERR_DEJA_CONFIGURE = 3; // ConfigBrimsel called again after it succeeded
constexpr CodeRetourBrimsel BRIM_ERR_ME1ME2 = 32;        // unexpected status word, kept for C_Me1Me2
constexpr CodeRetourBrimsel BRIM_ERR_CARTE_VIERGE = 33;
constexpr CodeRetourBrimsel BRIM_ERR_ZONE_FABRICATION = 34;
constexpr CodeRetourBrimsel BRIM_ERR_CARTE_INCONNUE = 35;
constexpr CodeRetourBrimsel BRIM_ERR_ATR_REFUSE = 36;
constexpr CodeRetourBrimsel BRIM_ERR_CLE_ABSENTE = 37;
constexpr CodeRetourBrimsel BRIM_ERR_LONGUEUR_REPONSE = 64; // the reader's response has a wrong length
constexpr CodeRetourBrimsel BRIM_ERR_ECHANGE = 65;          // the reader reported an exchange error
constexpr CodeRetourBrimsel BRIM_ERR_CARTE_ABSENTE = 66;
constexpr CodeRetourBrimsel BRIM_ERR_CARTE_MUETTE = 68;
constexpr CodeRetourBrimsel BRIM_ERR_NON_INITIALISE = 96; // not initialised, unknown reader number, wrong kind or mode
constexpr CodeRetourBrimsel BRIM_ERR_INTERNE = 98;        // allocation failure, missing entry point, unknown kind
constexpr CodeRetourBrimsel BRIM_ERR_PARAMETRE = 101;     // missing pointer, reader number 0, value out of range
constexpr CodeRetourBrimsel BRIM_ERR_ALLOCATION_CONFIG = 153; // ConfigBrimsel could not allocate memory
constexpr CodeRetourBrimsel BRIM_ERR_FORMAT_TLV = 160;
constexpr CodeRetourBrimsel BRIM_ERR_DETAIL_GESTIONNAIRE = 176;
constexpr CodeRetourBrimsel BRIM_ERR_EXCLU_DEJA_PRISE = 177;  // exclusivity already held, or still held by the session
constexpr CodeRetourBrimsel BRIM_ERR_SESSION_EXISTANTE = 178; // the application already has a session on the reader
constexpr CodeRetourBrimsel BRIM_ERR_NON_CONNECTE = 179;      // reader not connected, or session not open on it
constexpr CodeRetourBrimsel BRIM_ERR_EXCLU_NON_PRISE = 180;   // exclusivity needed and not held
constexpr CodeRetourBrimsel BRIM_ERR_LECTEUR_INCONNU = 181;   // resource known neither to PC/SC nor to the manager
constexpr CodeRetourBrimsel BRIM_ERR_MODULE = 192;            // reader module error, detail through GEST_RecupErreur
constexpr CodeRetourBrimsel BRIM_ERR_LISTE_SANS_COMPTE = 248;

// Warning bits added by the card start functions, also on success.
constexpr CodeRetourBrimsel BRIM_AVERT_UN_CODE_FAUX = 0x0100;
constexpr CodeRetourBrimsel BRIM_AVERT_DEUX_CODES_FAUX = 0x0200;
constexpr CodeRetourBrimsel BRIM_AVERT_BLOQUEE = 0x0300;
constexpr CodeRetourBrimsel BRIM_AVERT_SATUREE = 0x0400;
constexpr CodeRetourBrimsel BRIM_AVERT_INVALIDEE = 0x0800;
constexpr CodeRetourBrimsel BRIM_AVERT_INFOGEN = 0x1000;
constexpr CodeRetourBrimsel BRIM_AVERT_MARQUE_APPLI = 0x2000;
constexpr CodeRetourBrimsel BRIM_AVERT_MARQUE_TYPE = 0x4000;
constexpr CodeRetourBrimsel BRIM_AVERT_DATE_MAJ_NULLE = 0x8000;

// Reader kinds: which module owns a reader number.
constexpr uint8_t TYPE_LECTEUR_GESTIONNAIRE = 4;
constexpr uint8_t TYPE_LECTEUR_PCSC = 7;
constexpr uint8_t TYPE_LECTEUR_AUCUN = 255;

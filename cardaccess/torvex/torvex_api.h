// The outside reader-access manager Torvex, as this system calls it: its ten entry
// points, the row of its resource table, its library files and the codes it answers.
//
// The manager comes as two shared libraries, the client library (sessions,
// exclusivity, contexts, exchanges, version) and the information library (resource
// table). They are loaded at run time with dlopen on an absolute path, built from the
// directory setting below and the file names below, never by a bare name: through the
// library search path (LD_LIBRARY_PATH, the current folder) a planted library would run
// inside the service. Entry points are looked up by name with dlsym at each call.
//
// The card access library's manager module and the card service library load the
// libraries; tests/sim/torvex/ builds a test double of both from this header.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define TORVEX_ENTRY __attribute__((visibility("default")))
#else
#define TORVEX_ENTRY
#endif

// ----- library files -----------------------------------------------------------------
// The Windows names, as the traces and the original configuration give them, and the
// files that stand for them on Linux. A Windows name maps to its file case-insensitively.
inline constexpr char kTorvexClientWindowsName[] = "TVXCLW32.DLL";
inline constexpr char kTorvexInfoWindowsName[] = "TVXINW32.DLL";
inline constexpr char kTorvexClientFile[] = "libtvxclw32.so";
inline constexpr char kTorvexInfoFile[] = "libtvxinw32.so";

// The folder that holds both files: the setting [torvex] LibraryDir, shared by the card
// access library and the card service library. It must be absolute; a relative or
// empty value is refused like a missing library.
inline constexpr char kTorvexSettingsSection[] = "torvex";
inline constexpr char kTorvexSettingsDirKey[] = "LibraryDir";
inline constexpr char kTorvexDefaultDir[] = "/opt/torvex/lib";

// ----- resource table ------------------------------------------------------------------
// One row as DonneTableRessources writes it: 26 bytes, names of at most 8 characters.
// Rows come from outside: never trust the terminators, copy the names with bounds.
struct InfoRessourceTorvex {
    char NomAlias[9];     // the alias; equal to NomRessource on the resource's own row
    char NomRessource[9]; // the resource ("LAD") name
    uint8_t lad;
    uint8_t pad;
    uint8_t PortCom;   // the coupler number (the terminal's communication port)
    uint8_t typeCanal; // channel type: 1 and 3 are readers
    uint8_t inutilise[2];
    uint16_t horsListe; // not 0: the row is left out of the reader list
};
static_assert(sizeof(InfoRessourceTorvex) == 26, "a resource row is 26 bytes");
static_assert(offsetof(InfoRessourceTorvex, NomRessource) == 9);
static_assert(offsetof(InfoRessourceTorvex, lad) == 18);
static_assert(offsetof(InfoRessourceTorvex, typeCanal) == 21);
static_assert(offsetof(InfoRessourceTorvex, horsListe) == 24);

inline constexpr size_t kTorvexTailleNom = 8; // characters of an alias or resource name

// ----- sizes the callers pass ------------------------------------------------------------
// LireVersion: the version buffer ("0300" and its NUL) is given with a size of 7 and must
// really hold 8 bytes; the second output area must hold kTorvexTailleTexteVersion bytes.
inline constexpr uint32_t kTorvexTailleVersion = 7;
inline constexpr size_t kTorvexTamponVersion = 8;
inline constexpr size_t kTorvexTailleTexteVersion = 64;
// Echange: the request and response buffers of the exchange message.
inline constexpr uint32_t kTorvexTailleEchange = 300;
// EcritContexte/LitContexte: the constant first argument.
inline constexpr uint16_t kTorvexTypeContexte = 2;

// ----- codes -----------------------------------------------------------------------------
// Every entry point answers an unsigned 16-bit code, 0 for success. Callers rely only on
// 0, on 4 after DebutExclusivite (the exclusivity is held elsewhere: wait and retry), and
// on 0x8020 (or 32) from LitContexte meaning that no context was written yet. The test
// double answers the others as listed; callers must treat them as opaque details.
enum : uint16_t {
    TVX_OK = 0,
    TVX_ERR_RESSOURCE_INCONNUE = 1,   // neither a resource nor an alias (or over 8 characters)
    TVX_ERR_SESSION_INCONNUE = 2,     // unknown session number or exclusivity handle
    TVX_ERR_PARAMETRE = 3,            // missing pointer, malformed session text, bad constant
    TVX_ERR_EXCLU_AILLEURS = 4,       // exclusivity held by another session or process
    TVX_ERR_TAMPON_TROP_PETIT = 5,    // the caller's capacity is too small; nothing copied
    TVX_ERR_APPLI_DEJA_OUVERTE = 6,   // the application already has a session on the resource
    TVX_ERR_SANS_EXCLU = 7,           // exchange on a session that does not hold the exclusivity
    TVX_ERR_CONTEXTE_ABSENT = 0x8020, // no context written for the resource
};

// ----- entry points ------------------------------------------------------------------------
extern "C" {

// Client library.
// Opens a session of `appli` on `ressource` (a resource or alias name, at most 8
// characters); gives the session number (never 0). `octet` may be null.
TORVEX_ENTRY uint16_t OuvrirSession(const char* appli, const char* ressource, uint16_t* session, uint8_t* octet);
// Closes a session and ends its exclusivity. `inutilise` may be null.
TORVEX_ENTRY uint16_t FermerSession(uint16_t session, uint32_t* inutilise);
// Takes the exclusivity of the session's resource. `texteSession` is "NNNNN:T": five
// decimal digits of the session number, ":" and the exclusivity type digit 1, 2 or 3.
// Gives a handle that is never 0.
TORVEX_ENTRY uint16_t DebutExclusivite(const char* texteSession, uint16_t zero1, uint16_t zero2, uint16_t* exclusivite);
TORVEX_ENTRY uint16_t FinExclusivite(uint16_t exclusivite);
// Writes and reads the context shared by every session of a resource (the first argument
// is kTorvexTypeContexte). `longueur` of LitContexte is the capacity in and the length
// read out; a longer context is not copied (5, `longueur` set to the length needed), and
// a resource without a context answers 0x8020.
TORVEX_ENTRY uint16_t EcritContexte(uint16_t type, uint16_t session, const uint8_t* contexte, uint16_t* longueur);
TORVEX_ENTRY uint16_t LitContexte(uint16_t type, uint16_t session, uint8_t* contexte, uint16_t* longueur);
// One exchange message on the session's resource; the session must hold the resource's
// exclusivity. `longueurReponse` is the response capacity in and the bytes written out;
// nothing is written past the capacity (a response that does not fit answers 5).
TORVEX_ENTRY uint16_t Echange(uint16_t session, uint16_t zero, const uint8_t* requete, uint32_t* longueurRequete,
                              uint8_t* reponse, uint32_t* longueurReponse);
// Writes the version text ("0300", "9999", ...) and its NUL in at most *taille bytes,
// and a description of at most kTorvexTailleTexteVersion bytes into `texte` (may be null).
TORVEX_ENTRY uint16_t LireVersion(char* version, uint32_t* taille, char* texte);

// Information library.
TORVEX_ENTRY uint16_t DonneNombreRessources(uint16_t* nombre);
// `nombre` is the capacity in rows in, and the rows written out; a capacity below the row
// count is not filled (5, `nombre` set to the count).
TORVEX_ENTRY uint16_t DonneTableRessources(uint8_t* lignes, uint16_t* nombre);

} // extern "C"

// Pointer types for the addresses dlsym gives.
using OuvrirSessionFn = decltype(&OuvrirSession);
using FermerSessionFn = decltype(&FermerSession);
using DebutExclusiviteFn = decltype(&DebutExclusivite);
using FinExclusiviteFn = decltype(&FinExclusivite);
using EcritContexteFn = decltype(&EcritContexte);
using LitContexteFn = decltype(&LitContexte);
using EchangeFn = decltype(&Echange);
using LireVersionFn = decltype(&LireVersion);
using DonneNombreRessourcesFn = decltype(&DonneNombreRessources);
using DonneTableRessourcesFn = decltype(&DonneTableRessources);

// The names to look up, library by library. The card service library also looks up
// "Tvi_LireVersion" in the information library; it is optional and the double lacks it.
inline constexpr const char* kTorvexClientEntryPoints[] = {"OuvrirSession",  "FermerSession", "DebutExclusivite",
                                                           "FinExclusivite", "EcritContexte", "LitContexte",
                                                           "Echange",        "LireVersion"};
inline constexpr const char* kTorvexInfoEntryPoints[] = {"DonneNombreRessources", "DonneTableRessources"};
inline constexpr char kTorvexInfoVersionEntryPoint[] = "Tvi_LireVersion";

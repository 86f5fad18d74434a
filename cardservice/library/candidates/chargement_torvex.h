// The reader-access manager's libraries as the reader candidates use them: loaded for
// the time of one coupler list, from the folder of the setting [torvex] LibraryDir, by
// absolute path only (a bare name would go through the library search path, where a
// planted library would run inside the client).
#pragma once

#include <cstdint>

#include "cardservice/library/context/libkarvo_context.h"

// Result when a library or a required entry point is missing.
inline constexpr LibKarvoErrorCode kErreurChargementTorvex = 0x8FFF;

// One row of the manager's resource table: 26 bytes. Rows come from outside: the names
// need not end with a zero, read them within their 9 bytes.
struct RangeeTableTorvex {
    char NomAlias[9];
    char NomRessource[9];
    std::uint8_t lad;
    std::uint8_t pad;
    std::uint8_t PortCom;
    std::uint8_t typeCanal;
    std::uint8_t suite[4];
};
static_assert(sizeof(RangeeTableTorvex) == 26, "a resource row is 26 bytes");

// The entry points the candidates call (each answers 0 on success).
struct EntreesTorvex {
    // version: at least 8 bytes, *taille set to 7; texte: at least 64 bytes.
    std::uint16_t (*LireVersion)(char* version, std::uint32_t* taille, char* texte);
    std::uint16_t (*DonneNombreRessources)(std::uint16_t* nombre);
    // nombre: rows the array holds in, rows written out.
    std::uint16_t (*DonneTableRessources)(std::uint8_t* lignes, std::uint16_t* nombre);
};

// Loads both libraries and looks up the eleven entry points ("Tvi_LireVersion" is
// optional). Returns 0 (also at once when a library is already loaded), or 0x8FFF with
// "Impossible de charger le TORVEX" traced and nothing left loaded.
LibKarvoErrorCode ACRESS_ChargerTorvex(LibKarvoContext* contexte);

// Unloads both libraries and forgets the entry points. Returns 0.
LibKarvoErrorCode ACRESS_LibererTorvex(LibKarvoContext* contexte);

// The entry points while the libraries are loaded.
const EntreesTorvex& EntreesTorvexChargees();

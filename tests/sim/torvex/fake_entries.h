// The manager's behaviour behind each entry point, exported by libtvxfake.so for the two
// entry-point libraries, which only forward to it.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

namespace sim::torvex::entry {

// Each function runs one manager entry point against the shared state under its lock and returns
// the status code. The forwarding libraries call these with their arguments unchanged.
std::uint16_t OuvrirSession(const char* appli, const char* ressource, std::uint16_t* session, std::uint8_t* octet);
std::uint16_t FermerSession(std::uint16_t session, std::uint32_t* inutilise);
std::uint16_t DebutExclusivite(const char* texteSession, std::uint16_t zero1, std::uint16_t zero2,
                               std::uint16_t* exclusivite);
std::uint16_t FinExclusivite(std::uint16_t exclusivite);
std::uint16_t EcritContexte(std::uint16_t type, std::uint16_t session, const std::uint8_t* contexte,
                            std::uint16_t* longueur);
std::uint16_t LitContexte(std::uint16_t type, std::uint16_t session, std::uint8_t* contexte, std::uint16_t* longueur);
// The request and response lengths are passed by pointer; the response length is both the buffer
// capacity on entry and the response size on success.
std::uint16_t Echange(std::uint16_t session, std::uint16_t zero, const std::uint8_t* requete,
                      std::uint32_t* longueurRequete, std::uint8_t* reponse, std::uint32_t* longueurReponse);
std::uint16_t LireVersion(char* version, std::uint32_t* taille, char* texte);
// DonneNombreRessources gives the row count that DonneTableRessources needs as its capacity; with
// too small a capacity, DonneTableRessources copies no rows.
std::uint16_t DonneNombreRessources(std::uint16_t* nombre);
std::uint16_t DonneTableRessources(std::uint8_t* lignes, std::uint16_t* nombre);

} // namespace sim::torvex::entry

#pragma GCC visibility pop

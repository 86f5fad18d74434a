// libtvxclw32.so: the manager's client library. No state here, so that unloading it
// loses nothing; every call goes to the shared state in libtvxfake.so.
#include "cardaccess/torvex/torvex_api.h"
#include "tests/sim/torvex/fake_entries.h"

namespace fake = sim::torvex::entry;

extern "C" {

// Each exported C entry point here forwards its arguments unchanged to the function of the same
// name in sim::torvex::entry and returns that code. Sessions, exclusivity and contexts therefore
// live in the shared state, not in this library.
uint16_t OuvrirSession(const char* appli, const char* ressource, uint16_t* session, uint8_t* octet)
{
    return fake::OuvrirSession(appli, ressource, session, octet);
}
uint16_t FermerSession(uint16_t session, uint32_t* inutilise)
{
    return fake::FermerSession(session, inutilise);
}
uint16_t DebutExclusivite(const char* texteSession, uint16_t zero1, uint16_t zero2, uint16_t* exclusivite)
{
    return fake::DebutExclusivite(texteSession, zero1, zero2, exclusivite);
}
uint16_t FinExclusivite(uint16_t exclusivite)
{
    return fake::FinExclusivite(exclusivite);
}
uint16_t EcritContexte(uint16_t type, uint16_t session, const uint8_t* contexte, uint16_t* longueur)
{
    return fake::EcritContexte(type, session, contexte, longueur);
}
uint16_t LitContexte(uint16_t type, uint16_t session, uint8_t* contexte, uint16_t* longueur)
{
    return fake::LitContexte(type, session, contexte, longueur);
}
// Both length pointers pass through as pointers: the shared Echange reads the request length
// through one and writes the response length back through the other.
uint16_t Echange(uint16_t session, uint16_t zero, const uint8_t* requete, uint32_t* longueurRequete, uint8_t* reponse,
                 uint32_t* longueurReponse)
{
    return fake::Echange(session, zero, requete, longueurRequete, reponse, longueurReponse);
}
// The caller's buffer size travels in taille, and the shared state checks it against the version
// text.
uint16_t LireVersion(char* version, uint32_t* taille, char* texte)
{
    return fake::LireVersion(version, taille, texte);
}

} // extern "C"

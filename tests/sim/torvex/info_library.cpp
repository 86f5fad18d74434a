// libtvxinw32.so: the manager's information library (the resource table). No state here;
// the table lives in libtvxfake.so and survives the unloading of this library.
#include "cardaccess/torvex/torvex_api.h"
#include "tests/sim/torvex/fake_entries.h"

extern "C" {

uint16_t DonneNombreRessources(uint16_t* nombre)
{
    return sim::torvex::entry::DonneNombreRessources(nombre);
}
uint16_t DonneTableRessources(uint8_t* lignes, uint16_t* nombre)
{
    return sim::torvex::entry::DonneTableRessources(lignes, nombre);
}

} // extern "C"

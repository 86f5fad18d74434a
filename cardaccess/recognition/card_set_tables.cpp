#include "cardaccess/recognition/card_set_tables.h"

#include "cardaccess/cps/cps_session.h"
#include "cardaccess/orvane2/ias_context.h"
#include "cardaccess/recognition/card_data.h"
#include "cardaccess/recognition/orvane_session.h"

bool GrowCardSetTables(uint16_t n)
{
    return GrowTablesCartes(n) && GrowTablesSessionsOrvane(n) && GrowTablesIas(n);
}

void FreeCardSetTables()
{
    // In the order of the library's end: sessions, then the card data.
    LibereSessionCps();
    FreeTablesSessionsOrvane();
    FreeTablesIas();
    LibereEtatCps();
    LibereEtatV1();
    LibereEtatV2();
}

#include "cardaccess/recognition/card_set_tables.h"

#include "cardaccess/orvane2/ias_context.h"
#include "cardaccess/recognition/card_data.h"

bool GrowCardSetTables(uint16_t n)
{
    return GrowTablesCartes(n) && GrowTablesIas(n);
}

void FreeCardSetTables()
{
    FreeTablesIas();
    LibereEtatCps();
    LibereEtatV1();
    LibereEtatV2();
}

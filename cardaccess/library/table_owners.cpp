#include "cardaccess/library/table_owners.h"

#include "cardaccess/cards/card_data.h"
#include "cardaccess/cps/cps_session.h"
#include "cardaccess/orvane/session_start.h"
#include "cardaccess/orvane2/ias_context.h"
#include "cardaccess/orvane2/orvane2_session.h"
#include "cardaccess/orvane2/orvane2_values.h"
#include "cardaccess/reader_functions/reader_access.h"

namespace {

// L_InfosLecteur found the reader without a card: its generation-2 selections and
// kept values belong to a card that is gone.
void OublieDonneesCarteOrvane2(uint16_t num_lect)
{
    EffaceSelectionsIas(num_lect);
    OublieValeursV2(num_lect);
}

} // namespace

bool GrowCardSetTables(uint16_t n)
{
    DefinirOubliDonneesOrvane2(OublieDonneesCarteOrvane2);
    return GrowTablesCartes(n) && GrowTablesSessionsOrvane(n) && GrowTablesIas(n);
}

void FreeCardSetTables()
{
    // In the order of the library's end: sessions, then the card data.
    LibereSessionCps();
    FreeTablesSessionsOrvane();
    LibereSessionV1();
    LibereSessionV2();
    FreeTablesIas();
    LibereEtatCps();
    LibereEtatV1();
    LibereEtatV2();
}

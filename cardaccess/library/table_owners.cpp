// The list of per-reader table owners: every part of the library that keeps a table
// entry per registered reader. A registration grows them in this order; the library's
// end frees them in the reverse order (the sessions first, the frame last).
#include "cardaccess/cards/card_data.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/cps/cps_session.h"
#include "cardaccess/orvane/session_start.h"
#include "cardaccess/orvane2/ias_context.h"
#include "cardaccess/orvane2/orvane2_session.h"
#include "cardaccess/orvane2/orvane2_values.h"
#include "cardaccess/reader_functions/reader_modules.h"

namespace {

void LibereCartes()
{
    LibereEtatCps();
    LibereEtatV1();
    LibereEtatV2();
}

// The generation-2 selections and kept values belong to a card that is gone.
void OublieCarteOrvane2(uint16_t num_lect)
{
    EffaceSelectionsIas(num_lect);
    OublieValeursV2(num_lect);
}

// The session tables grow on first use; they are only freed here.
void LibereSessions()
{
    LibereSessionCps();
    LibereSessionV1();
    LibereSessionV2();
}

const ProprietaireTablesLecteur kTablesCartes = {"cartes", GrowTablesCartes, LibereCartes, nullptr};
const ProprietaireTablesLecteur kTablesIas = {"IAS", GrowTablesIas, FreeTablesIas, OublieCarteOrvane2};
const ProprietaireTablesLecteur kTablesSessionsV2 = {"sessions V2", GrowTablesSessionsOrvane, FreeTablesSessionsOrvane,
                                                     nullptr};
const ProprietaireTablesLecteur kTablesSessions = {"sessions", nullptr, LibereSessions, nullptr};

} // namespace

const ProprietaireTablesLecteur* const kProprietairesTablesLecteur[] = {
    &kTablesCadre, &kTablesModules, &kTablesCartes, &kTablesIas, &kTablesSessionsV2, &kTablesSessions, nullptr,
};

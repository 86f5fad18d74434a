// The token exports: the common frame, the readers chosen when none is kept, then the
// token request.
#include "cardservice/exports/export_frame.h"
#include "cardservice/exports/libkarvo.h"
#include "cardservice/library/context/libkarvo_context.h"
#include "cardservice/library/context/nolt_appels.h"
#include "cardservice/library/requests/requete_jeton.h"
#include "cardservice/library/selection/selection_lecteurs.h"

namespace {

// The same exit helper as in the other exports file; each copy lives in its own unnamed namespace,
// so the two never clash.
LibKarvoErrorCode Sortie(LibKarvoContext* contexte, const char* nom, LibKarvoErrorCode resultat)
{
    TracerSortie(contexte, nom, resultat);
    return resultat;
}

} // namespace

extern "C" {

LibKarvoErrorCode LIBKARVO_Jeton(LibKarvoContext* handle, const char* alea, const char** jeton)
{
    static const char kNom[] = "LIBKARVO_Jeton";
    return karvo::ExecuterVerrouille([&] {
        TracerEntree(handle, kNom);
        if (handle == nullptr) return KARVO_ERR_NON_INITIALISE;
        if (alea == nullptr || jeton == nullptr) return Sortie(handle, kNom, KARVO_ERR_PARAMETRE);
        *jeton = nullptr;
        // The token is built only once both readers are selected, and the output points to the
        // compressed token only on success; any failure leaves it null.
        LibKarvoErrorCode code = SelectRessourcesIfNotSelected(handle, 1, 1);
        if (code == KARVO_OK) code = ProduireJeton(handle, alea, Nolt());
        if (code == KARVO_OK) *jeton = handle->jetonCompresse;
        return Sortie(handle, kNom, code);
    });
}

LibKarvoErrorCode LIBKARVO_JetonReduit(LibKarvoContext* handle, const char** jeton)
{
    static const char kNom[] = "LIBKARVO_JetonReduit";
    return karvo::ExecuterVerrouille([&] {
        TracerEntree(handle, kNom);
        if (handle == nullptr) return KARVO_ERR_NON_INITIALISE;
        if (jeton == nullptr) return Sortie(handle, kNom, KARVO_ERR_PARAMETRE);
        *jeton = nullptr;
        // Only the Orvane card reader is asked for, so the reduced token is built without the CPS.
        LibKarvoErrorCode code = SelectRessourcesIfNotSelected(handle, 0, 1);
        if (code == KARVO_OK) code = ProduireJetonReduit(handle, Nolt());
        if (code == KARVO_OK) *jeton = handle->jetonReduitCompresse;
        return Sortie(handle, kNom, code);
    });
}

} // extern "C"

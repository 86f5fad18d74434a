// Kept in a file of its own: linking it binds the program to libKarvo.so's exports.
#include "service/karvo/karvo_api.h"

namespace zelmor {

const KarvoApi& KarvoLinked()
{
    static const KarvoApi api{
        LIBKARVO_Init,
        LIBKARVO_Terminer,
        LIBKARVO_SelectCpsEtOrvane,
        LIBKARVO_GetSelectedCpsRessource,
        LIBKARVO_GetSelectedOrvaneRessource,
        LIBKARVO_GetLibkarvoVersion,
        LIBKARVO_GetNoltVersion,
        LIBKARVO_GetPkcs11Version,
        LIBKARVO_Jeton,
        LIBKARVO_JetonReduit,
        LIBKARVO_SetMaskProperty,
        LIBKARVO_UnsetMaskProperty,
        LIBKARVO_Reinit_LOG4C,
        LIBKARVO_LibKarvoErrorToString,
        LIBKARVO_ConvertLibkarvoErrorToVeltriError,
    };
    return api;
}

} // namespace zelmor

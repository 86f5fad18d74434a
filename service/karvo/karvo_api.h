// The card service library's functions that the service uses, reached through one table
// so that tests can put a scripted stand-in in place of libKarvo.so.
#pragma once

#include "cardservice/exports/libkarvo.h"

namespace zelmor {

struct KarvoApi {
    decltype(&LIBKARVO_Init) Init;
    decltype(&LIBKARVO_Terminer) Terminer;
    decltype(&LIBKARVO_SelectCpsEtOrvane) SelectCpsEtOrvane;
    decltype(&LIBKARVO_GetSelectedCpsRessource) GetSelectedCpsRessource;
    decltype(&LIBKARVO_GetSelectedOrvaneRessource) GetSelectedOrvaneRessource;
    decltype(&LIBKARVO_GetLibkarvoVersion) GetLibkarvoVersion;
    decltype(&LIBKARVO_GetNoltVersion) GetNoltVersion;
    decltype(&LIBKARVO_GetPkcs11Version) GetPkcs11Version;
    decltype(&LIBKARVO_Jeton) Jeton;
    decltype(&LIBKARVO_JetonReduit) JetonReduit;
    decltype(&LIBKARVO_SetMaskProperty) SetMaskProperty;
    decltype(&LIBKARVO_UnsetMaskProperty) UnsetMaskProperty;
    decltype(&LIBKARVO_Reinit_LOG4C) Reinit_LOG4C;
    decltype(&LIBKARVO_LibKarvoErrorToString) LibKarvoErrorToString;
    decltype(&LIBKARVO_ConvertLibkarvoErrorToVeltriError) ConvertLibkarvoErrorToVeltriError;
};

// libKarvo.so's own functions, bound when the program is loaded. Only the program refers
// to it, so that the tests link without the library's exports.
const KarvoApi& KarvoLinked();

// The text of a library code, never null.
const char* TexteErreur(const KarvoApi& karvo, int code);

} // namespace zelmor

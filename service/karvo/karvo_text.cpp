#include "service/karvo/karvo_api.h"

namespace zelmor {

const char* TexteErreur(const KarvoApi& karvo, int code)
{
    const char* texte = karvo.LibKarvoErrorToString(code);
    return texte != nullptr ? texte : "";
}

} // namespace zelmor

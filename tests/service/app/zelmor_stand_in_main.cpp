// The service program on the scripted stand-in of the card service library, for the
// start-up tests. The environment scripts what the stand-in cannot:
//   ZELMOR_TEST_CALLS       file that receives one line per library call noted here
//   ZELMOR_TEST_INIT_CODE   LIBKARVO_Init answers this code and leaves the handle null
//   ZELMOR_TEST_JETON_CODE  the token request answers this code
//   ZELMOR_TEST_CHOICE      the reader selection asks the Orvane choice call-back among
//                           two candidates, relays a line, and answers 260 when the
//                           choice is refused
// Version queries on a null handle answer 2, as the library does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/environment.h"
#include "service/app/startup.h"
#include "tests/service/support/karvo_stand_in.h"

namespace {

zelmor::KarvoApi g_base;
zelmor::KarvoApi g_api;
LibKarvoChoixOrvaneCallback g_choixOrvane = nullptr;
LibKarvoTraceCallback g_relais = nullptr;

void Noter(const std::string& line)
{
    const char* path = std::getenv("ZELMOR_TEST_CALLS");
    if (path == nullptr) return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

int Init(LibKarvoContext** handle, int mask, LibKarvoChoixCpsCallback cps, LibKarvoChoixOrvaneCallback orvane,
         LibKarvoTraceCallback relais, const char* dir)
{
    // The service's own reading of the folder variable (its name without case).
    const auto common = platform::GetEnvironment("PUBLIC");
    const bool adm = common && Exists(*common + "/cordalis/commun/adm/produits/158.adm");
    Noter("Init mask=" + std::to_string(mask) + " adm=" + (adm ? "1" : "0"));
    g_choixOrvane = orvane;
    g_relais = relais;
    // A line before the server exists: the service drops it.
    const int dropped = relais(700, "LIBKARVO", "==> LIBKARVO_Init");
    Noter("relay before server=" + std::to_string(dropped));
    if (const char* code = std::getenv("ZELMOR_TEST_INIT_CODE")) return std::atoi(code);
    return g_base.Init(handle, mask, cps, orvane, relais, dir);
}

int Terminer(LibKarvoContext** handle)
{
    Noter("Terminer");
    return g_base.Terminer(handle);
}

int SelectCpsEtOrvane(LibKarvoContext* handle)
{
    if (std::getenv("ZELMOR_TEST_CHOICE") == nullptr || handle == nullptr) return g_base.SelectCpsEtOrvane(handle);
    g_relais(300, "LIBKARVO", "selection sous test");
    const char* candidates[] = {"Cordalis Sim 1 00 00;180017512345678;DUPONT JEAN",
                                "TVX Orvane 2;280017512345678;MARTIN ANNE"};
    const int index = g_choixOrvane(candidates, 2);
    Noter("choice=" + std::to_string(index));
    return index == 0 || index == 1 ? 0 : 260;
}

template <typename Get>
int Version(Get get, LibKarvoContext* handle, const char** text)
{
    if (handle == nullptr) return 2;
    return get(handle, text);
}

int GetLibkarvoVersion(LibKarvoContext* h, const char** v)
{
    return Version(g_base.GetLibkarvoVersion, h, v);
}
int GetNoltVersion(LibKarvoContext* h, const char** v)
{
    return Version(g_base.GetNoltVersion, h, v);
}
int GetPkcs11Version(LibKarvoContext* h, const char** v)
{
    return Version(g_base.GetPkcs11Version, h, v);
}

} // namespace

int main(int argc, char** argv)
{
    testsupport::KarvoStandIn::Instance().Reset();
    testsupport::KarvoScript script;
    script.ressourceCode = std::getenv("ZELMOR_TEST_CHOICE") != nullptr ? 260 : 0;
    if (const char* code = std::getenv("ZELMOR_TEST_JETON_CODE")) script.jetonCode = std::atoi(code);
    testsupport::KarvoStandIn::Instance().Script(script);
    g_base = testsupport::KarvoStandIn::Instance().Api();
    g_api = g_base;
    g_api.Init = Init;
    g_api.Terminer = Terminer;
    g_api.SelectCpsEtOrvane = SelectCpsEtOrvane;
    g_api.GetLibkarvoVersion = GetLibkarvoVersion;
    g_api.GetNoltVersion = GetNoltVersion;
    g_api.GetPkcs11Version = GetPkcs11Version;
    return zelmor::ServiceMain(argc, argv, g_api);
}

/*
 * Backs the card library's function table with plain functions that all use the single
 * KarvoStandIn. Each function records its name in call order, then answers from the current script
 * or from a fixed value. Text answers go through Donner, which keeps the text in one of six
 * buffers of the instance and hands out a pointer to it. A test resets and scripts the instance,
 * gives Api() and Handle() to the server, then reads back Appels, AppelsJeton and Masque, all
 * guarded by the one mutex.
 */
#include "tests/service/support/karvo_stand_in.h"

#include <thread>

namespace testsupport {
namespace {

LibKarvoContext* const kHandle = reinterpret_cast<LibKarvoContext*>(0x1000);

KarvoStandIn& S()
{
    return KarvoStandIn::Instance();
}

// A null output pointer gives 3. Otherwise the output is first set to null, so any non-zero `code`
// comes back with no text. Only code 0 points the output at a copy kept in buffer `lequel`.
// Example: GetSelectedCpsRessource always passes 259, so it answers 259 with a null resource
// whatever the script says.
int Donner(int lequel, int code, const std::string& texte, const char** sortie)
{
    if (sortie == nullptr) return 3;
    *sortie = nullptr;
    if (code != 0) return code;
    *sortie = S().Garder(lequel, texte);
    return 0;
}

int Init(LibKarvoContext** h, int, LibKarvoChoixCpsCallback, LibKarvoChoixOrvaneCallback, LibKarvoTraceCallback,
         const char*)
{
    S().Noter("Init");
    *h = kHandle;
    return 0;
}
int Terminer(LibKarvoContext** h)
{
    S().Noter("Terminer");
    *h = nullptr;
    return 0;
}
int SelectCpsEtOrvane(LibKarvoContext*)
{
    S().Noter("SelectCpsEtOrvane");
    return S().ScriptCourant().selectionCode;
}
int GetSelectedCpsRessource(LibKarvoContext*, const char** r)
{
    S().Noter("GetSelectedCpsRessource");
    return Donner(0, 259, "", r);
}
int GetSelectedOrvaneRessource(LibKarvoContext*, const char** r)
{
    S().Noter("GetSelectedOrvaneRessource");
    const KarvoScript s = S().ScriptCourant();
    return Donner(1, s.ressourceCode, s.ressource, r);
}
int GetLibkarvoVersion(LibKarvoContext*, const char** v)
{
    S().Noter("GetLibkarvoVersion");
    const KarvoScript s = S().ScriptCourant();
    return Donner(2, s.versionCode, s.version, v);
}
int GetNoltVersion(LibKarvoContext*, const char** v)
{
    S().Noter("GetNoltVersion");
    return Donner(3, 0, "3.4.0", v);
}
int GetPkcs11Version(LibKarvoContext*, const char** v)
{
    S().Noter("GetPkcs11Version");
    const KarvoScript s = S().ScriptCourant();
    return Donner(4, s.pkcs11Code, s.pkcs11, v);
}
int Jeton(LibKarvoContext*, const char* alea, const char** j)
{
    S().Noter("Jeton");
    // A null alea is recorded as an empty string, stored together with the mask in force at this
    // moment.
    S().NoterJeton(alea != nullptr ? alea : "");
    const KarvoScript s = S().ScriptCourant();
    return Donner(5, s.jetonCode, s.jeton, j);
}
int JetonReduit(LibKarvoContext*, const char** j)
{
    S().Noter("JetonReduit");
    const KarvoScript s = S().ScriptCourant();
    // Shares buffer 5 with Jeton, so this call replaces the text behind a pointer that Jeton gave
    // earlier.
    return Donner(5, s.jetonReduitCode, s.jetonReduit, j);
}
int SetMaskProperty(LibKarvoContext*, int bits)
{
    S().Noter("SetMaskProperty");
    S().ChangerMasque(bits, true);
    return 0;
}
int UnsetMaskProperty(LibKarvoContext*, int bits)
{
    S().Noter("UnsetMaskProperty");
    S().ChangerMasque(bits, false);
    return 0;
}
int Reinit_LOG4C(LibKarvoContext*, const char* dir)
{
    S().Noter("Reinit_LOG4C");
    // A null folder answers 3 without reading the script.
    return dir == nullptr ? 3 : S().ScriptCourant().reinitCode;
}

// One library code with its message and the online service's code. ErrorToString and CodeEnLigne
// both scan kCodes and take the first match.
struct Code {
    int code;
    const char* texte;
    int enLigne;
};
const Code kCodes[] = {
    {0, "OK", 0},
    {2, "Erreur: libKarvo non initialisee", 1},
    {256, "Erreur: aucune ressource detectee", 0xF001},
    {257, "Erreur: aucune CPS detectee", 0xF001},
    {258, "Erreur: aucune Orvane detectee", 0xF011},
    {259, "Erreur: aucune CPS selectionnee", 0xF004},
    {260, "Erreur: aucune Orvane selectionnee", 0xF014},
    {261, "Erreur lors de la lecture de la CPS", 0xF004},
    {262, "Erreur lors de la lecture de la Orvane", 2},
    {263, "Erreur lors de la signature de la Orvane", 2},
    {264, "Erreur: la nature de la CPS et de la Orvane differe", 0xF026},
    {265, "Erreur lors de la compression du jeton", 3},
    {512, "Erreur: CPS bloquee", 0xF002},
    {513, "Erreur: CPS invalide", 0xF004},
    {514, "Erreur: Orvane invalide", 0xF014},
};

const char* ErrorToString(int code)
{
    for (const Code& c : kCodes)
        if (c.code == code) return c.texte;
    return "Erreur inconnue";
}

// Goes through CodeEnLigne, which sits outside the anonymous namespace and is declared in the
// header, so tests derive the expected online code from this same table.
int Convert(int code)
{
    return CodeEnLigne(code);
}

// The entries are positional, so their order must follow the members of zelmor::KarvoApi.
const zelmor::KarvoApi kApi{Init,
                            Terminer,
                            SelectCpsEtOrvane,
                            GetSelectedCpsRessource,
                            GetSelectedOrvaneRessource,
                            GetLibkarvoVersion,
                            GetNoltVersion,
                            GetPkcs11Version,
                            Jeton,
                            JetonReduit,
                            SetMaskProperty,
                            UnsetMaskProperty,
                            Reinit_LOG4C,
                            ErrorToString,
                            Convert};

} // namespace

// Codes missing from the table give 1. Example: CodeEnLigne(259) gives the table's 0xF004, and
// CodeEnLigne(999) gives 1.
int CodeEnLigne(int code)
{
    for (const Code& c : kCodes)
        if (c.code == code) return c.enLigne;
    return 1;
}

KarvoStandIn& KarvoStandIn::Instance()
{
    static KarvoStandIn instance;
    return instance;
}

// Restores the default script, empties both records and puts the mask back to 1, its initial
// value. The text buffers are left as they are.
void KarvoStandIn::Reset()
{
    std::lock_guard<std::mutex> verrou(mutex_);
    script_ = KarvoScript{};
    appels_.clear();
    appelsJeton_.clear();
    masque_ = 1;
}

void KarvoStandIn::Script(const KarvoScript& script)
{
    std::lock_guard<std::mutex> verrou(mutex_);
    script_ = script;
}

const zelmor::KarvoApi& KarvoStandIn::Api() const
{
    return kApi;
}
LibKarvoContext* KarvoStandIn::Handle() const
{
    return kHandle;
}

std::vector<std::string> KarvoStandIn::Appels() const
{
    std::lock_guard<std::mutex> verrou(mutex_);
    return appels_;
}

std::vector<AppelJeton> KarvoStandIn::AppelsJeton() const
{
    std::lock_guard<std::mutex> verrou(mutex_);
    return appelsJeton_;
}

int KarvoStandIn::Masque() const
{
    std::lock_guard<std::mutex> verrou(mutex_);
    return masque_;
}

KarvoScript KarvoStandIn::ScriptCourant() const
{
    std::lock_guard<std::mutex> verrou(mutex_);
    return script_;
}

void KarvoStandIn::Noter(const std::string& appel)
{
    std::lock_guard<std::mutex> verrou(mutex_);
    appels_.push_back(appel);
}

void KarvoStandIn::NoterJeton(const std::string& alea)
{
    std::lock_guard<std::mutex> verrou(mutex_);
    appelsJeton_.push_back({alea, masque_});
}

// Updates the mask and copies the pause and callback under the lock, then runs the callback and
// sleeps after releasing it. The mutex is not recursive, and a callback that waits for another
// request would otherwise block that request's own calls to Noter and the rest. Example: from mask
// 1, setting 2 gives 3; clearing 1 then gives 2.
void KarvoStandIn::ChangerMasque(int bits, bool poser)
{
    std::chrono::milliseconds pause{0};
    std::function<void()> dansMasque;
    {
        std::lock_guard<std::mutex> verrou(mutex_);
        masque_ = poser ? (masque_ | bits) : (masque_ & ~bits);
        pause = script_.pauseMasque;
        dansMasque = script_.dansMasque;
    }
    if (dansMasque) dansMasque();
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
}

const char* KarvoStandIn::Garder(int lequel, const std::string& texte)
{
    std::lock_guard<std::mutex> verrou(mutex_);
    // Assigning may move the characters, so a pointer from an earlier call with the same `lequel`
    // must not be used after this one.
    tampons_[lequel] = texte;
    return tampons_[lequel].c_str();
}

} // namespace testsupport

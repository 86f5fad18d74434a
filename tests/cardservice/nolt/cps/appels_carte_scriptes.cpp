/*
 * Swaps each entry of the global card-call table g_appelsCarteCps for a fake that takes its answer
 * from a ScriptCarte and appends the call's name to the script's appels list. The constructor
 * copies the whole table, points g_script at the test's script and installs the fakes. The
 * destructor copies the saved table back and clears g_script. Every fake reads g_script without a
 * check, so fakes may only run while an AppelsCarteScriptes object is alive. A second object built
 * meanwhile would repoint the shared g_script, and its destructor would null it for both.
 */
#include "tests/cardservice/nolt/cps/appels_carte_scriptes.h"

#include <cstdio>

namespace cpstest {
namespace {

// Set by the constructor and cleared by the destructor; it is the only link between the fakes and
// the test's script.
ScriptCarte* g_script = nullptr;

// Appends in call order, so a test can compare the whole sequence of calls the control made.
void Noter(const std::string& appel)
{
    g_script->appels.push_back(appel);
}

CodeRetourBrimsel FauxTypeCarte(uint16_t, uint16_t* type) noexcept
{
    // Before a power-on the cache test asks; after it the read control asks again.
    const bool apresMst = !g_script->appels.empty() && g_script->appels.back() == "M_Mst";
    // Logged only after back() was read, since this push would otherwise hide the M_Mst entry; a
    // log ending in "M_Mst(ATR)" does not count as after a power-on.
    Noter("M_TypeCarte");
    *type = apresMst ? g_script->typeApresMst : g_script->typeCarte;
    return g_script->codeTypeCarte;
}

CodeRetourBrimsel FauxControleCache(uint16_t, uint8_t* etat) noexcept
{
    Noter("CPS_ControleCache");
    *etat = g_script->etatCache;
    return g_script->codeControleCache;
}

// Gives the first longueur bytes of the PIN, or "null" for a null pointer, so a call logs as
// "CPS_Code(1,4,1234)".
std::string Code(uint16_t longueur, const uint8_t* code)
{
    return code == nullptr ? std::string("null") : std::string(reinterpret_cast<const char*>(code), longueur);
}

CodeRetourBrimsel FauxCode(uint16_t, uint8_t type, uint16_t longueur, const uint8_t* code) noexcept
{
    Noter("CPS_Code(" + std::to_string(type) + "," + std::to_string(longueur) + "," + Code(longueur, code) + ")");
    return g_script->codeCode;
}

CodeRetourBrimsel FauxControleAccess(uint16_t, uint8_t* acces) noexcept
{
    Noter("CPS_ControleAccess");
    *acces = g_script->acces;
    return g_script->codeControleAccess;
}

CodeRetourBrimsel FauxMst(uint16_t, const uint8_t* atr) noexcept
{
    Noter(atr == nullptr ? "M_Mst" : "M_Mst(ATR)");
    // front() is read unchecked, so codesMst must hold at least one code.
    const std::uint16_t code = g_script->codesMst.front();
    // The last code is never popped and answers every later call: with {66, 0} the first call gets
    // 66 and each one after it gets 0.
    if (g_script->codesMst.size() > 1) g_script->codesMst.pop_front();
    return code;
}

CodeRetourBrimsel FauxChargement(uint16_t, uint16_t protegee, uint16_t longueur, const uint8_t* code) noexcept
{
    // A zero length logs no bytes even for a non-null pointer, giving "CPS_ChargementCache(2,0,)".
    Noter("CPS_ChargementCache(" + std::to_string(protegee) + "," + std::to_string(longueur) + "," +
          (longueur == 0 ? std::string() : Code(longueur, code)) + ")");
    return g_script->codeChargement;
}

CodeRetourBrimsel FauxMe1Me2(uint16_t, uint16_t* me1me2) noexcept
{
    Noter("C_Me1Me2");
    *me1me2 = g_script->me1me2;
    return 0;
}

CodeRetourBrimsel FauxInfoGen(uint16_t, InfoGen* info) noexcept
{
    Noter("M_InfoGen");
    *info = InfoGen{};
    // Every other field was zeroed just above; only the type is scripted.
    info->typeCarte = g_script->typeInfoGen;
    return g_script->codeInfoGen;
}

// The functions a test did not script fail it loudly.
template <typename... A>
CodeRetourBrimsel NonScripte(A...) noexcept
{
    // Tests check that the log never holds this entry, so reaching any function left unscripted
    // fails them.
    Noter("unscripted call");
    return 98;
}

} // namespace

// precedents_ copies the table before any entry is replaced, which is what lets the destructor put
// it back.
AppelsCarteScriptes::AppelsCarteScriptes(ScriptCarte& script) : precedents_(g_appelsCarteCps)
{
    g_script = &script;
    g_appelsCarteCps.L_On = NonScripte;
    g_appelsCarteCps.L_Etat = NonScripte;
    g_appelsCarteCps.L_Entrant = NonScripte;
    g_appelsCarteCps.L_Sortant = NonScripte;
    g_appelsCarteCps.M_Mst = FauxMst;
    g_appelsCarteCps.M_TypeCarte = FauxTypeCarte;
    g_appelsCarteCps.M_InfoGen = FauxInfoGen;
    g_appelsCarteCps.C_Me1Me2 = FauxMe1Me2;
    g_appelsCarteCps.CPS_ControleCache = FauxControleCache;
    g_appelsCarteCps.CPS_Code = FauxCode;
    g_appelsCarteCps.CPS_ControleAccess = FauxControleAccess;
    g_appelsCarteCps.CPS_ChargementCache = FauxChargement;
    g_appelsCarteCps.CPS_Lecture_InfoCarte = NonScripte;
    g_appelsCarteCps.CPS_Lecture_IdentPS = NonScripte;
    g_appelsCarteCps.CPS_Lecture_SitExe = NonScripte;
    g_appelsCarteCps.CPS_Lecture_SitFact = NonScripte;
    g_appelsCarteCps.GEST_LireContexte = NonScripte;
    g_appelsCarteCps.GEST_RecupErreur = NonScripte;
}

AppelsCarteScriptes::~AppelsCarteScriptes()
{
    // The table is restored before g_script is cleared, so no restored entry can still be a fake
    // that reads the null pointer.
    g_appelsCarteCps = precedents_;
    g_script = nullptr;
}

} // namespace cpstest

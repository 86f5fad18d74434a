// The CPS functions: the CPS gate (reader number, then the CPS session started by
// M_Mst), the clear of the reader's last error, then the CPS command set.
#include "cardaccess/api/cartes.h"
#include "cardaccess/api/lecteurs.h"
#include "cardaccess/card_functions/card_frame.h"
#include "cardaccess/core/c_boundary.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/cps/cps_command_set.h"
#include "cardaccess/cps/cps_session.h"
#include "cardaccess/readers/exchange_message.h"
#include "trace/category.h"

namespace {

// The plain entry line "API = <nom>" at DEBUG, for functions with nothing more to trace on entry.
void Entree(uint16_t num_lect, const char* nom)
{
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = %s", nom);
}

// ControleLecteurSessionCps replaces the plain reader check, and the default clear of the error
// detail stays on, so CadreCarte also turns a failure with a pulled card into 66.
ControlesCarte ControlesCps(bool argumentsPresents)
{
    ControlesCarte controles;
    controles.argumentsPresents = argumentsPresents;
    controles.gate = ControleLecteurSessionCps;
    return controles;
}

// The access byte shown on the exit line when the caller gave no output.
constexpr uint8_t kAccesNonDonne = 1;

// A reader whose state cannot be read has lost the card's recognition: the card is
// recognised again from its files, without powering it on, before the access check.
CodeRetourBrimsel ControleAccessApresReconnaissance(uint16_t num_lect, uint8_t* access)
{
    *access = 1;
    // Only whether L_Etat succeeds is used; the state byte it fills is not read.
    uint8_t etatCarte = 0;
    if (L_Etat(num_lect, &etatCarte) != BRIM_OK) {
        // A non-null ATR buffer is passed so that C_Mst copies it instead of powering the card on.
        const uint8_t atrVide[kAtrMax] = {};
        uint8_t etat[4] = {};
        const CodeRetourBrimsel resultat = C_Mst(num_lect, etat, atrVide);
        // Only an error in the low byte stops here; a result of warning bits alone goes on to the
        // access check, and those warnings are not returned.
        if ((resultat & 0xFF) != 0) return resultat;
    }
    return ControleAccessCps(num_lect, access);
}

} // namespace

extern "C" CodeRetourBrimsel CPS_ChargementCache(uint16_t num_lect, uint16_t donnee_protegee, uint16_t lgCode,
                                                 const uint8_t* code) noexcept
try {
    // This function traces its own entry with the protected-data flag and code length; the code
    // bytes are not traced.
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = CPS_ChargementCache, donnee_protegee : %d, lgCode : %d",
                       donnee_protegee, lgCode);
    // No argument is checked here, so the arguments flag is true and only the initialised flag and
    // the CPS gate can refuse the call.
    return CadreCarte(num_lect, "CPS_ChargementCache", ControlesCps(true),
                      [&] { return ChargementCacheCps(num_lect, donnee_protegee, lgCode, code); });
} catch (...) {
    // Every exception becomes a return code through ReponseExceptionC, so none leaves this
    // noexcept C entry point.
    return ReponseExceptionC("CPS_ChargementCache");
}

extern "C" CodeRetourBrimsel CPS_Code(uint16_t num_lect, uint8_t type_code, uint16_t lg_code,
                                      const uint8_t* code) noexcept
try {
    Entree(num_lect, "CPS_Code");
    // The code itself is never traced, only its type and length.
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "type_code = %d", type_code);
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "lg_code = %d", lg_code);
    // Only a null code is refused (101); type and length are passed on unchecked.
    return CadreCarte(num_lect, "CPS_Code", ControlesCps(code != nullptr),
                      [&] { return CodeCps(num_lect, type_code, lg_code, code); });
} catch (...) {
    return ReponseExceptionC("CPS_Code");
}

extern "C" CodeRetourBrimsel CPS_ControleAccess(uint16_t num_lect, uint8_t* access) noexcept
try {
    Entree(num_lect, "CPS_ControleAccess");
    // The checks run without CadreCarte so that the exit line can show the access byte; the result
    // is therefore not passed through ResultatSelonRetrait.
    const CodeRetourBrimsel resultat = ControlesAvantTravail(num_lect, ControlesCps(access != nullptr));
    const CodeRetourBrimsel final =
        resultat != BRIM_OK ? resultat : ControleAccessApresReconnaissance(num_lect, access);
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, final, "usRet CPS_ControleAccess access=%d",
                       access ? *access : kAccesNonDonne);
    return final;
} catch (...) {
    return ReponseExceptionC("CPS_ControleAccess");
}

extern "C" CodeRetourBrimsel CPS_ControleCache(uint16_t num_lect, uint8_t* etat) noexcept
try {
    Entree(num_lect, "CPS_ControleCache");
    // A null etat is answered 101 before the session gate runs.
    return CadreCarte(num_lect, "CPS_ControleCache", ControlesCps(etat != nullptr),
                      [&] { return ControleCacheCps(num_lect, etat); });
} catch (...) {
    return ReponseExceptionC("CPS_ControleCache");
}

extern "C" CodeRetourBrimsel CPS_Lecture_IdentPS(uint16_t num_lect, IdentPS* ident) noexcept
try {
    Entree(num_lect, "CPS_Lecture_IdentPS");
    // A null ident is answered 101 before the session gate runs.
    return CadreCarte(num_lect, "CPS_Lecture_IdentPS", ControlesCps(ident != nullptr),
                      [&] { return LectureIdentPS(num_lect, ident); });
} catch (...) {
    return ReponseExceptionC("CPS_Lecture_IdentPS");
}

extern "C" CodeRetourBrimsel CPS_Lecture_InfoCarte(uint16_t num_lect, InfoCarte* info) noexcept
try {
    Entree(num_lect, "CPS_Lecture_InfoCarte");
    return CadreCarte(num_lect, "CPS_Lecture_InfoCarte", ControlesCps(info != nullptr),
                      [&] { return LectureInfoCarte(num_lect, info); });
} catch (...) {
    return ReponseExceptionC("CPS_Lecture_InfoCarte");
}

extern "C" CodeRetourBrimsel CPS_Lecture_SitExe(uint16_t num_lect, uint16_t* nombre, SitExe** situations) noexcept
try {
    Entree(num_lect, "CPS_Lecture_SitExe");
    // Both outputs are required; either one null gives 101.
    return CadreCarte(num_lect, "CPS_Lecture_SitExe", ControlesCps(nombre != nullptr && situations != nullptr),
                      [&] { return LectureSitExe(num_lect, nombre, situations); });
} catch (...) {
    return ReponseExceptionC("CPS_Lecture_SitExe");
}

extern "C" CodeRetourBrimsel CPS_Lecture_SitFact(uint16_t num_lect, uint16_t* nombre, SitFact** situations) noexcept
try {
    Entree(num_lect, "CPS_Lecture_SitFact");
    // Both outputs are required; either one null gives 101.
    return CadreCarte(num_lect, "CPS_Lecture_SitFact", ControlesCps(nombre != nullptr && situations != nullptr),
                      [&] { return LectureSitFact(num_lect, nombre, situations); });
} catch (...) {
    return ReponseExceptionC("CPS_Lecture_SitFact");
}

// General card data by family: C_Atr, C_Me1Me2, C_NumEncar, C_NumSerie, M_InfoGen,
// M_TypeCarte.
#include <cstring>

#include "cardaccess/api/cartes.h"
#include "cardaccess/card_functions/card_families.h"
#include "cardaccess/card_functions/card_frame.h"
#include "cardaccess/core/c_boundary.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "trace/category.h"

namespace {

// The format argument is 16-bit but the family's NumSerie takes a byte, so C_NumSerie rejects
// anything above 255 as a parameter error before dispatching.
constexpr uint16_t kFormatMax = 0xFF; // the families take the format as a byte

// Traces the API name at debug level for the reader, on entry to each exported function and before
// any argument check.
void Entree(uint16_t num_lect, const char* nom)
{
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = %s", nom);
}

// Packs the two frame options: whether every output pointer the caller gave is non-null, and
// effaceErreur, which only M_InfoGen and M_TypeCarte set.
ControlesCarte Controles(bool argumentsPresents, bool effaceErreur)
{
    ControlesCarte controles;
    controles.argumentsPresents = argumentsPresents;
    controles.effaceErreur = effaceErreur;
    return controles;
}

// The work of a function that dispatches by family: 35 for a card of no family, else
// `travail` on the reader's family after its gate (none when `gate` is null).
template <typename Travail>
CodeRetourBrimsel ParFamille(uint16_t num_lect, CodeRetourBrimsel (*FamilleCarteApi::*gate)(uint16_t), Travail travail)
{
    const FamilleCarteApi* famille = FamilleDuLecteur(num_lect);
    if (famille == nullptr) return BRIM_ERR_CARTE_INCONNUE;
    // Functions that only read the reader's data pass no gate. The others need the family's
    // ControleDebut or ControleSession to return 0, and any other result is returned as it is.
    if (gate != nullptr) {
        const CodeRetourBrimsel resultat = (famille->*gate)(num_lect);
        if (resultat != BRIM_OK) return resultat;
    }
    return travail(*famille);
}

} // namespace

// The ATR and its length come from the reader's recognition data, not from the family, so only a
// known family is needed.
extern "C" CodeRetourBrimsel C_Atr(uint16_t num_lect, uint8_t* atr, uint16_t* longueur) noexcept
try {
    Entree(num_lect, "C_Atr");
    return CadreCarte(num_lect, "C_Atr", Controles(atr != nullptr && longueur != nullptr, false), [&] {
        return ParFamille(num_lect, nullptr, [&](const FamilleCarteApi&) {
            const DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
            std::memcpy(atr, lecteur->atrReconnu.data(), lecteur->atrReconnu.size());
            *longueur = lecteur->longueurAtrReconnu;
            return BRIM_OK;
        });
    });
} catch (...) {
    // Any exception from the frame becomes a return code here, so nothing propagates out of this
    // extern "C" function.
    return ReponseExceptionC("C_Atr");
}

extern "C" CodeRetourBrimsel C_Me1Me2(uint16_t num_lect, uint16_t* me1me2) noexcept
try {
    Entree(num_lect, "C_Me1Me2");
    return CadreCarte(num_lect, "C_Me1Me2", Controles(me1me2 != nullptr, false), [&] {
        // The word returned is the one the last status judge stored for this reader, so it
        // reflects the last card answer, accepted or not.
        return ParFamille(num_lect, nullptr, [&](const FamilleCarteApi&) {
            *me1me2 = DonneesDuLecteur(num_lect)->motEtat;
            return BRIM_OK;
        });
    });
} catch (...) {
    return ReponseExceptionC("C_Me1Me2");
}

extern "C" CodeRetourBrimsel C_NumEncar(uint16_t num_lect, uint16_t* num_encarteur) noexcept
try {
    Entree(num_lect, "C_NumEncar");
    return CadreCarte(num_lect, "C_NumEncar", Controles(num_encarteur != nullptr, false), [&] {
        // The issuer number is read only while a card start is in effect: the family's
        // ControleDebut must pass before NumEncar fills num_encarteur.
        return ParFamille(num_lect, &FamilleCarteApi::ControleDebut,
                          [&](const FamilleCarteApi& famille) { return famille.NumEncar(num_lect, num_encarteur); });
    });
} catch (...) {
    return ReponseExceptionC("C_NumEncar");
}

extern "C" CodeRetourBrimsel C_NumSerie(uint16_t num_lect, uint8_t* num_serie, uint16_t format) noexcept
try {
    Entree(num_lect, "C_NumSerie");
    // A null serial buffer is answered with 96 through SortieCarte rather than through the frame's
    // argument check, so the frame is told the arguments are present.
    if (num_serie == nullptr) return SortieCarte(num_lect, "C_NumSerie", BRIM_ERR_NON_INITIALISE);
    return CadreCarte(num_lect, "C_NumSerie", Controles(true, false), [&] {
        // This check runs inside the frame and before the family lookup, so a format of 256 is a
        // parameter error even for a card of no family.
        if (format > kFormatMax) return BRIM_ERR_PARAMETRE;
        return ParFamille(num_lect, &FamilleCarteApi::ControleDebut, [&](const FamilleCarteApi& famille) {
            return famille.NumSerie(num_lect, num_serie, static_cast<uint8_t>(format), 0);
        });
    });
} catch (...) {
    return ReponseExceptionC("C_NumSerie");
}

extern "C" CodeRetourBrimsel M_InfoGen(uint16_t num_lect, InfoGen* info_gen) noexcept
try {
    Entree(num_lect, "M_InfoGen");
    return CadreCarte(num_lect, "M_InfoGen", Controles(info_gen != nullptr, true), [&] {
        // Zeroed before the family lookup, so an unknown family or a failed session check leaves
        // the caller a zeroed structure rather than stale bytes.
        std::memset(info_gen, 0, sizeof *info_gen);
        return ParFamille(num_lect, &FamilleCarteApi::ControleSession,
                          [&](const FamilleCarteApi& famille) { return famille.InfoGen(num_lect, info_gen); });
    });
} catch (...) {
    return ReponseExceptionC("M_InfoGen");
}

extern "C" CodeRetourBrimsel M_TypeCarte(uint16_t num_lect, uint16_t* type_carte) noexcept
try {
    Entree(num_lect, "M_TypeCarte");
    return CadreCarte(num_lect, "M_TypeCarte", Controles(type_carte != nullptr, true), [&] {
        return ParFamille(num_lect, &FamilleCarteApi::ControleSession, [&](const FamilleCarteApi& famille) {
            const CodeRetourBrimsel resultat = famille.TypeCarte(num_lect, type_carte);
            // When the family's resultatTypeCarte is false, its TypeCarte error is dropped and 0
            // returned; type_carte keeps whatever TypeCarte wrote.
            return famille.resultatTypeCarte ? resultat : BRIM_OK;
        });
    });
} catch (...) {
    return ReponseExceptionC("M_TypeCarte");
}

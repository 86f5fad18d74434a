// L_InfosLecteur and L_ListeLecteurs: describing a reader by its resource name, and
// listing the readers of one kind. Both work before any L_Init.
#include "cardaccess/api/lecteurs.h"
#include "cardaccess/core/c_boundary.h"
#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/reader_functions/reader_access.h"
#include "cardaccess/reader_functions/reader_modules.h"
#include "trace/category.h"

namespace {

CodeRetourBrimsel infoLecteur(const char* nom, InfosLecteur* infos)
{
    // The name is cleared first, so a lookup that fails leaves `infos` with an empty name.
    infos->nom[0] = '\0';
    uint16_t num = 0, type = TYPE_ENREGISTRE_AUCUN;
    CodeRetourBrimsel resultat = BRIM_ERR_LECTEUR_INCONNU;
    // A registered reader is described by its own module, with its reader number.
    if (const ModuleLecteur* module = ChercheLecteurEnregistre(nom, &num, &type)) {
        module->Decrit(nom, num, infos, &resultat);
        return resultat;
    }
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG,
                 "infoLecteur : nom de ressource inconnu du TORVEX et du Ressource Manager PC/SC");
    // An unregistered name is offered to each module in search order with number 0. The first
    // `Decrit` that returns true stops the loop, and its `resultat` stands; if none does,
    // BRIM_ERR_LECTEUR_INCONNU remains.
    for (const ModuleLecteur* const* module = ModulesParOrdreDeRecherche(); *module; ++module)
        if ((*module)->Decrit(nom, 0, infos, &resultat)) break;
    return resultat;
}

} // namespace

extern "C" CodeRetourBrimsel L_InfosLecteur(const char* nom_ressource, InfosLecteur* infos) noexcept
try {
    // Traces are started here because this function may run before any L_Init.
    DemarrageTraces();
    TraceEntreeBrimsel(0, LOG4C_PRIORITY_DEBUG, "API = L_InfosLecteur");
    // A null or empty name and a null `infos` all give BRIM_ERR_PARAMETRE; each fault is traced
    // separately.
    if (!nom_ressource || nom_ressource[0] == '\0' || !infos) {
        if (!nom_ressource)
            TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "pucNomRessource = NULL");
        else if (nom_ressource[0] == '\0')
            TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "pucNomRessource vide");
        if (!infos) TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "pInfosLecteur = NULL");
        TraceSortieBrimsel(0, LOG4C_PRIORITY_DEBUG, BRIM_ERR_PARAMETRE, "L_InfosLecteur parametre NULL ou vide");
        return BRIM_ERR_PARAMETRE;
    }
    const CodeRetourBrimsel resultat = infoLecteur(nom_ressource, infos);
    // The reader number is used for the trace only on success, since a failed lookup may leave it
    // unset.
    TraceSortieBrimsel(resultat == BRIM_OK ? infos->num_lect : 0, LOG4C_PRIORITY_DEBUG, resultat,
                       "L_InfosLecteur pucNomRessource=%s mode_acces=0x%02X is_init=0x%02X num_lect=%d "
                       "num_coupleur=%d type_carte=%d",
                       nom_ressource, infos->mode_acces, infos->is_init, infos->num_lect, infos->num_coupleur,
                       infos->type_carte);
    // An initialised reader reported with no card makes the library forget the card it had
    // recorded for that reader.
    if (resultat == BRIM_OK && infos->type_carte == TYPE_CARTE_AUCUNE && infos->is_init == 1)
        OublieCarteDuLecteur(infos->num_lect);
    return resultat;
} catch (...) {
    return ReponseExceptionC("L_InfosLecteur");
}

extern "C" CodeRetourBrimsel L_ListeLecteurs(uint16_t type_lecteur, InfosLecteur* liste, uint16_t* nombre) noexcept
try {
    DemarrageTraces();
    TraceEntreeBrimsel(0, LOG4C_PRIORITY_DEBUG, "API = L_ListeLecteurs");
    CodeRetourBrimsel resultat = BRIM_OK;
    // A null count is refused before any module is asked, since the list's size could not be given
    // back.
    if (!nombre) {
        resultat = BRIM_ERR_LISTE_SANS_COMPTE;
    } else if (const ModuleLecteur* module =
                   type_lecteur <= 0xFF ? ModuleDuType(static_cast<uint8_t>(type_lecteur)) : nullptr) {
        TraceEntreeBrimsel(0, LOG4C_PRIORITY_DEBUG, ">>%s", module->nomListe);
        resultat = module->Liste(liste, nombre);
        TraceSortieBrimsel(0, LOG4C_PRIORITY_DEBUG, resultat, "<<%s", module->nomListe);
    } else {
        resultat = BRIM_ERR_NON_INITIALISE;
    }
    TraceSortieBrimsel(0, LOG4C_PRIORITY_DEBUG, resultat, "L_ListeLecteurs");
    return resultat;
} catch (...) {
    return ReponseExceptionC("L_ListeLecteurs");
}

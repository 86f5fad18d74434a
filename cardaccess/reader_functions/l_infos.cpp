// L_InfosLecteur and L_ListeLecteurs: describing a reader by its resource name, and
// listing the readers of one kind. Both work before any L_Init.
#include <string.h>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/core/c_boundary.h"
#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/pcsc/card_type.h"
#include "cardaccess/pcsc/pcsc_codes.h"
#include "cardaccess/pcsc/pcsc_per_reader.h"
#include "cardaccess/pcsc/reader_list.h"
#include "cardaccess/pcsc/reader_table.h"
#include "cardaccess/pcsc/registration.h"
#include "cardaccess/reader_functions/reader_access.h"
#include "cardaccess/reader_functions/reader_modules.h"
#include "cardaccess/torvex/torvex_module.h"
#include "cardaccess/torvex/torvex_per_reader.h"
#include "trace/category.h"

namespace {

void CopieNom(char (&destination)[256], const char* source)
{
    strncpy(destination, source, sizeof destination - 1);
    destination[sizeof destination - 1] = '\0';
}

CodeRetourBrimsel infoLecteur(const char* nom, InfosLecteur* infos)
{
    infos->nom[0] = '\0';
    uint16_t num = 0, type = TYPE_ENREGISTRE_AUCUN;
    ChercheLecteurEnregistre(nom, &num, &type);

    uint16_t mode = 0;
    uint8_t position = 0;
    if (type == TYPE_ENREGISTRE_PCSC) {
        CopieNom(infos->nom, nom);
        DefinitDerniereErreurPCSC(num, 0);
        RechChaineListLectPCSC(nom, &mode, &position);
        TraceBrimsel(num, LOG4C_PRIORITY_DEBUG, "Ressource PCSC identifiee");
    } else if (type == TYPE_ENREGISTRE_GESTIONNAIRE) {
        CopieNom(infos->nom, RessourceLecteurTorvex(num));
        RazErreurTorvex(num);
        TraceBrimsel(num, LOG4C_PRIORITY_DEBUG, "Ressource TORVEX identifiee");
        mode = 3;
    } else {
        TraceBrimsel(0, LOG4C_PRIORITY_DEBUG,
                     "infoLecteur : nom de ressource inconnu du TORVEX et du Ressource Manager PC/SC");
        usPCSC_ChargeLibrairie();
        uint16_t nombre = 0;
        const uint16_t liste = SetListeLecteurCache(nullptr, 0, &nombre);
        // A PC/SC module code is not a CodeRetourBrimsel: it becomes 192 and its detail.
        if (liste == BRIM_ERR_INTERNE) return liste;
        if (liste != 0) return usConvErreurPCSC(0, liste);
        if (RechChaineListLectPCSC(nom, &mode, &position) == 0) {
            CopieNom(infos->nom, nom);
        } else {
            char ressource[kTailleNomRessourceTorvex] = {};
            const CodeRetourBrimsel recherche = isTorvex(nom, &mode, ressource);
            CopieNom(infos->nom, ressource);
            if (recherche == BRIM_ERR_INTERNE) {
                TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "infoLecteur : erreur interne => lecteur inconnu (%s)", nom);
                return BRIM_ERR_LECTEUR_INCONNU;
            }
            if (recherche != BRIM_OK) return recherche;
        }
    }

    infos->mode_acces = static_cast<uint8_t>(mode);
    infos->is_init = num != 0 ? 1 : 0;
    infos->num_lect = num;
    switch (mode) {
    case 1: {
        infos->position = position;
        infos->num_coupleur = 1;
        uint16_t typeCarte = TYPE_CARTE_INDETERMINEE;
        recupTypeCarteByATR(infos->nom, &typeCarte);
        infos->type_carte = typeCarte;
        break;
    }
    case 2:
        infos->position = 0;
        infos->num_coupleur = 1;
        infos->type_carte = TYPE_CARTE_INDETERMINEE;
        break;
    case 3:
    case 4:
        infos->position = 0;
        infos->num_coupleur = num != 0 ? CoupleurLecteurTorvex(num) : 0;
        infos->type_carte = TYPE_CARTE_INDETERMINEE;
        break;
    default:
        TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "infoLecteur : erreur interne, mode acces lecteur inconnu (=%d)", mode);
        return BRIM_ERR_LECTEUR_INCONNU;
    }
    return BRIM_OK;
}

} // namespace

extern "C" CodeRetourBrimsel L_InfosLecteur(const char* nom_ressource, InfosLecteur* infos) noexcept
try {
    DemarrageTraces();
    TraceEntreeBrimsel(0, LOG4C_PRIORITY_DEBUG, "API = L_InfosLecteur");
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
    TraceSortieBrimsel(resultat == BRIM_OK ? infos->num_lect : 0, LOG4C_PRIORITY_DEBUG, resultat,
                       "L_InfosLecteur pucNomRessource=%s mode_acces=0x%02X is_init=0x%02X num_lect=%d "
                       "num_coupleur=%d type_carte=%d",
                       nom_ressource, infos->mode_acces, infos->is_init, infos->num_lect, infos->num_coupleur,
                       infos->type_carte);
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

// The manager module's part of L_Init and L_InfosLecteur.
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/readers/reader_description.h"
#include "cardaccess/torvex/torvex_module.h"
#include "cardaccess/torvex/torvex_per_reader.h"
#include "trace/category.h"

// The manager's resources and aliases: last in the lookup, every name left is its own,
// 181 when it does not know it.
bool EnregistreTorvex(const char* nom, uint16_t numCoupleur, uint16_t tempo, uint16_t repetition, uint16_t* num_lect,
                      CodeRetourBrimsel* resultat)
{
    uint16_t mode = 0;
    char ressource[kTailleNomRessourceTorvex] = {};
    *resultat = isTorvex(nom, &mode, ressource);
    if (mode == 0) {
        *num_lect = 0;
        *resultat = BRIM_ERR_LECTEUR_INCONNU;
        return true;
    }
    // The lookup's own failure (the version could not be read) is the answer, the reader
    // being registered all the same.
    const CodeRetourBrimsel ajout = usTorvexAjoutLecteur(ressource, num_lect, numCoupleur);
    if (ajout == BRIM_OK) {
        DonneesLecteur* lecteur = DonneesDuLecteur(*num_lect);
        lecteur->tempoExclu = tempo;
        lecteur->repetitionExclu = repetition;
    } else if (*resultat == BRIM_OK && ressource[0] != '\0') {
        *resultat = ajout; // the tables could not grow
    }
    return true;
}

void ReEnregistreTorvex(uint16_t num_lect, uint16_t numCoupleur)
{
    ChangeCoupleurLecteurTorvex(num_lect, numCoupleur);
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "Appel \xE0 ChangeCoupleurLecteurTorvex pour un eventuel changement de num\xE9ro de coupleur ");
}

// Last in the lookup too: a name registered nowhere is described by the manager's answer.
bool DecritTorvex(const char* nom, uint16_t num_lect, InfosLecteur* infos, CodeRetourBrimsel* resultat)
{
    uint16_t mode = 0;
    if (num_lect != 0) {
        CopieNomLecteur(infos->nom, RessourceLecteurTorvex(num_lect));
        RazErreurTorvex(num_lect);
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Ressource TORVEX identifiee");
        mode = 3;
    } else {
        char ressource[kTailleNomRessourceTorvex] = {};
        const CodeRetourBrimsel recherche = isTorvex(nom, &mode, ressource);
        CopieNomLecteur(infos->nom, ressource);
        if (recherche == BRIM_ERR_INTERNE) {
            TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "infoLecteur : erreur interne => lecteur inconnu (%s)", nom);
            *resultat = BRIM_ERR_LECTEUR_INCONNU;
            return true;
        }
        if (recherche != BRIM_OK) {
            *resultat = recherche;
            return true;
        }
    }

    // Mode 2: an alias; 3 and 4: a resource, with its coupler once registered.
    if (!DecritAcces(infos, mode, num_lect, mode >= 2 && mode <= 4)) {
        *resultat = BRIM_ERR_LECTEUR_INCONNU;
        return true;
    }
    infos->position = 0;
    infos->num_coupleur = mode == 2 ? 1 : (num_lect != 0 ? CoupleurLecteurTorvex(num_lect) : 0);
    infos->type_carte = TYPE_CARTE_INDETERMINEE;
    *resultat = BRIM_OK;
    return true;
}

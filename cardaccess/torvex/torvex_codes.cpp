// The manager's codes at the library's boundary.
#include "cardaccess/core/globals.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/torvex/torvex_module.h"
#include "cardaccess/torvex/torvex_per_reader.h"

// Reader 0 stores the code as the library-wide detail. A reader that passes usVerifNumLecteur
// stores it in its manager data and marks a manager error; any other reader keeps it nowhere. Code
// 5 answers BRIM_ERR_MODULE, code 0 BRIM_OK.
CodeRetourBrimsel usConvErreurTorvex(uint16_t num_lect, uint16_t code)
{
    if (num_lect == 0) {
        G_Brimsel.derniereErreurGestionnaire = code;
    } else if (usVerifNumLecteur(num_lect) == BRIM_OK) {
        if (DonneesTorvexLecteur* lecteur = DonneesTorvexDuLecteur(num_lect)) lecteur->derniereErreur = code;
        if (DonneesLecteur* lecteur = DonneesDuLecteur(num_lect))
            lecteur->typeDerniereErreur = ERREUR_MODULE_GESTIONNAIRE;
    }
    return code == 0 ? BRIM_OK : BRIM_ERR_MODULE;
}

CodeRetourBrimsel RecupErreurTorvex(uint16_t num_lect, uint16_t* detail)
{
    const DonneesTorvexLecteur* lecteur = DonneesTorvexDuLecteur(num_lect);
    // Always BRIM_OK; a null `detail` is ignored.
    if (detail) *detail = lecteur ? lecteur->derniereErreur : 0;
    return BRIM_OK;
}

void RazErreurTorvex(uint16_t num_lect)
{
    if (DonneesTorvexLecteur* lecteur = DonneesTorvexDuLecteur(num_lect)) lecteur->derniereErreur = 0;
}

/*
 * Locates brimsel.ini from the given directory and the module, reads the reader count from section
 * CONFIG, then reads one LECTEURnn section per reader into the caller's list. Any failure returns
 * 1 or 2, and the detail code tells which field was missing or wrong. Reading stops at the first
 * bad section. An allocation failure during reading is caught and reported as an error.
 */
#include "cardaccess/config/brimsel_ini.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "cardaccess/core/library_trace.h"
#include "trace/category.h"
#include "util/system_utils.h"
#include "util/util_result.h"

namespace {

constexpr const char* kNomFichier = "brimsel.ini";
// Bounds the directory for the entry trace, and for the length check that refuses a longer
// directory with code 1543.
constexpr size_t kTailleChemin = 260;     // the directory text as traced
constexpr size_t kTailleNomComplet = 261; // the full path
constexpr size_t kTailleValeur = 1024;    // an ini value and its terminator
constexpr uint16_t kCodeRepertoireTropLong = 1543;
constexpr long kNombreLecteursMax = 10;
constexpr long kCoupleurMin = 1;
constexpr long kCoupleurMax = 256;
constexpr size_t kTempoLongueurMax = 4;
constexpr size_t kRepetitionLongueurMax = 3;

// LectureFichier returns 2 when the file could not be located and 1 for any other failure.
enum : uint16_t { LECTURE_OK = 0, LECTURE_ERREUR = 1, LECTURE_FICHIER_ABSENT = 2 };

// An ini value; nullopt when the key is absent or empty (no character read).
std::optional<std::string> LitValeur(const char* chemin, const char* section, const char* cle, const char* defaut)
{
    char valeur[kTailleValeur] = {};
    // A non-zero result from ReadIniString means nothing was read, which covers both an absent key
    // and an empty value.
    if (ReadIniString(chemin, section, cle, defaut, sizeof valeur, valeur) != 0) return std::nullopt;
    return std::string(valeur);
}

void TraceErreur(const char* texte)
{
    TraceBrimsel(0, LOG4C_PRIORITY_ERROR, "%s", texte);
}

// A delay or a repetition count: the default on an absent key, the default and a warning
// on an empty value, an error beyond `longueurMax` characters.
bool LitValeurBornee(const char* chemin, const char* section, const char* cle, const char* defaut, size_t longueurMax,
                     const char* avertissement, const char* erreur, std::optional<std::string>& sortie)
{
    std::optional<std::string> valeur = LitValeur(chemin, section, cle, defaut);
    if (!valeur) {
        TraceBrimsel(0, LOG4C_PRIORITY_WARN, "%s", avertissement);
        sortie = defaut;
        return true;
    }
    // The limit counts characters, not the number's value: with a limit of 4, 9999 passes and
    // 12345 is rejected.
    if (valeur->size() > longueurMax) {
        TraceErreur(erreur);
        sortie = defaut;
        // The default is still stored, but false makes the caller fail the whole section.
        return false;
    }
    sortie = std::move(valeur);
    return true;
}

uint16_t LitSection(const char* chemin, int position, ConfigLecteurFichier& lecteur, uint16_t* detail)
{
    char section[16];
    snprintf(section, sizeof section, "LECTEUR%02d", position);

    const std::optional<std::string> type = LitValeur(chemin, section, "TypeLecteur", "");
    if (!type) {
        *detail = DETAIL_CONFIG_TYPE_ABSENT;
        TraceErreur("ERREUR =  Brimsel.ini : Champ Type lecteur absent");
        return LECTURE_ERREUR;
    }
    // The type names are compared exactly, so any other spelling is an unknown type.
    if (*type == "BRIMTVRX") {
        lecteur.type = kTypeConfigGestionnaire;
    } else if (*type == "BRIMPCSC") {
        lecteur.type = kTypeConfigPcsc;
    } else {
        *detail = DETAIL_CONFIG_TYPE_INCONNU;
        TraceErreur("ERREUR =  Brimsel.ini : Type lecteur inconnu");
        return LECTURE_ERREUR;
    }

    // Only a BRIMTVRX reader needs a coupler number and a resource name; a BRIMPCSC section skips
    // both.
    if (lecteur.type == kTypeConfigGestionnaire) {
        lecteur.valeurs.numCoupleur = LitValeur(chemin, section, "NumCoupleur", "");
        if (!lecteur.valeurs.numCoupleur) {
            *detail = DETAIL_CONFIG_COUPLEUR_ABSENT;
            TraceErreur("ERREUR =  Brimsel.ini : Champ NumCoupleur absent");
            return LECTURE_ERREUR;
        }
        // strtol stops at the first non-digit, so "12abc" reads as 12 and a non-numeric value as
        // 0, which then falls outside 1 to 256.
        const long coupleur = strtol(lecteur.valeurs.numCoupleur->c_str(), nullptr, 10);
        if (coupleur < kCoupleurMin || coupleur > kCoupleurMax) {
            *detail = DETAIL_CONFIG_COUPLEUR_HORS_BORNES;
            return LECTURE_ERREUR;
        }
        lecteur.valeurs.nomRessource = LitValeur(chemin, section, "NomRessource", "");
        if (!lecteur.valeurs.nomRessource) {
            *detail = DETAIL_CONFIG_RESSOURCE_ABSENTE;
            TraceErreur("ERREUR =  Brimsel.ini : Champ NomRessource absent");
            return LECTURE_ERREUR;
        }
    }

    // An absent delay defaults to 100 and an absent repetition count to 10, each with a warning.
    if (!LitValeurBornee(chemin, section, "TempoExclusivite", "100", kTempoLongueurMax,
                         "WARNING =  Brimsel.ini : TempoExclusivite non renseign\xE9",
                         "ERREUR =  Brimsel.ini : TempoExclusivite mal renseign\xE9 (valeur > 999) ",
                         lecteur.valeurs.tempoExclu)) {
        *detail = DETAIL_CONFIG_TEMPO;
        return LECTURE_ERREUR;
    }
    if (!LitValeurBornee(chemin, section, "RepetionExclusivite", "10", kRepetitionLongueurMax,
                         "WARNING =  Brimsel.ini : RepetionExclusivite  non renseign\xE9",
                         "ERREUR =  Brimsel.ini : RepetionExclusivite mal renseign\xE9 (valeur > 99)",
                         lecteur.valeurs.repetitionExclu)) {
        *detail = DETAIL_CONFIG_REPETITION;
        return LECTURE_ERREUR;
    }
    return LECTURE_OK;
}

uint16_t LitFichier(ListeConfigLecteurs& liste, uint16_t* detail, const char* repertoire)
{
    char chemin[kTailleChemin];
    if (repertoire) {
        const int longueur = snprintf(chemin, sizeof chemin, "%s", repertoire);
        if (longueur < 0 || static_cast<size_t>(longueur) >= sizeof chemin)
            TraceBrimsel(0, LOG4C_PRIORITY_DEBUG,
                         "INFO : LectureFichier[ENTREE] : szCheminFichConfig...(d\xE9"
                         "bordement)");
        else
            TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "INFO : LectureFichier[ENTREE] : szCheminFichConfig vaut : %s ",
                         chemin);
    } else {
        TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "INFO : LectureFichier[ENTREE] : szCheminFichConfig vaut NULL ");
    }

    char nomComplet[kTailleNomComplet] = {};
    uint16_t code = 0;
    // A directory longer than the limit gets 1543 without any search for the file.
    if (repertoire && strlen(repertoire) > kTailleChemin) {
        code = kCodeRepertoireTropLong;
    } else {
        // The directory, the file name and LectureFichier's own address go to GetFileBesideModule,
        // which writes the full path into nomComplet.
        code = GetFileBesideModule(repertoire, kNomFichier, reinterpret_cast<const void*>(&LectureFichier), nomComplet,
                                   sizeof nomComplet);
        char texte[kTailleNomComplet];
        const int longueur = snprintf(texte, sizeof texte, "%s", nomComplet);
        if (longueur < 0 || static_cast<size_t>(longueur) >= sizeof texte)
            TraceBrimsel(0, LOG4C_PRIORITY_DEBUG,
                         "INFO : LectureFichier szNomComplet ...(d\xE9"
                         "bordement)");
        else
            TraceBrimsel(0, LOG4C_PRIORITY_DEBUG,
                         "INFO : LectureFichier[appel UC_SetFileName] : szNomComplet vaut : %s : ret %d", nomComplet,
                         code);
    }
    if (code != 0) {
        // Only these three codes set the file-absent detail and the trace; any other non-zero code
        // still returns 2 with the detail left at none.
        if (code == UTIL_ERR_FILE_NOT_FOUND || code == kCodeRepertoireTropLong || code == UTIL_ERR_MODULE_PATH) {
            *detail = DETAIL_CONFIG_FICHIER_ABSENT;
            TraceErreur("ERREUR =  fichier Brimsel.ini absent ou chemin du fichier Brimsel.ini incorrect");
        }
        return LECTURE_FICHIER_ABSENT;
    }

    const std::optional<std::string> nombre = LitValeur(nomComplet, "CONFIG", "NbLecteur", "");
    if (!nombre) {
        *detail = DETAIL_CONFIG_NB_LECTEUR_ABSENT;
        TraceErreur("ERREUR =  Brimsel.ini : Champ NbLecteur absent ");
        return LECTURE_ERREUR;
    }
    const long valeur = strtol(nombre->c_str(), nullptr, 10);
    // Narrowing through unsigned long makes -1 a large count that fails the 1 to 10 check.
    liste.nombre = static_cast<uint16_t>(static_cast<unsigned long>(valeur));
    if (liste.nombre == 0 || liste.nombre > kNombreLecteursMax) {
        *detail = DETAIL_CONFIG_NB_LECTEUR_INCORRECT;
        TraceErreur("ERREUR =  Brimsel.ini : Champ NbLecteur incorrect ");
        return LECTURE_ERREUR;
    }
    for (int position = 1; position <= liste.nombre; ++position) {
        // The entry is appended before its section is read, so a failing section leaves a partly
        // filled entry at the end of the list.
        liste.lecteurs.emplace_back();
        const uint16_t resultat = LitSection(nomComplet, position, liste.lecteurs.back(), detail);
        if (resultat != LECTURE_OK) return resultat;
    }
    return LECTURE_OK;
}

} // namespace

uint16_t LectureFichier(ListeConfigLecteurs* liste, uint16_t* detail, const char* repertoire)
{
    uint16_t detailLocal = 0;
    if (!detail) detail = &detailLocal;
    *detail = DETAIL_CONFIG_AUCUN;
    if (!liste) return LECTURE_ERREUR;
    *liste = ListeConfigLecteurs{};
    try {
        return LitFichier(*liste, detail, repertoire);
    } catch (const std::bad_alloc&) {
        TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "%s", kTexteErreurAllocation);
        *detail = DETAIL_CONFIG_AUCUN;
        return LECTURE_ERREUR;
    }
}

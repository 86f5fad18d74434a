// Resource lookup and registration of manager readers, and the manager's reader list.
#include "cardaccess/torvex/torvex_resources.h"

#include <string.h>

#include <new>

#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/torvex/torvex_api.h"
#include "cardaccess/torvex/torvex_libraries.h"
#include "cardaccess/torvex/torvex_module.h"
#include "trace/category.h"

namespace {

// The size of InfosLecteur's name field, so RemplitNomListe can take that field by reference with
// its exact bound.
constexpr size_t kTailleNomListe = sizeof(InfosLecteur{}.nom);

// Copies exactly kTorvexTailleNom bytes and then writes the terminator at that index. A raw name
// that fills its field with no NUL still becomes a terminated string, as long as the destination
// holds kTorvexTailleNom + 1 bytes.
void CopieNomBorne(char (&destination)[kTailleNomRessourceTorvex], const char* source)
{
    memcpy(destination, source, kTorvexTailleNom);
    destination[kTorvexTailleNom] = '\0';
}

// Turns one raw manager row into a row whose alias and name are both bounded and terminated. The
// numeric fields are copied as they are.
LigneRessourceTorvex LigneDepuis(const InfoRessourceTorvex& brute)
{
    LigneRessourceTorvex ligne{};
    CopieNomBorne(ligne.alias, brute.NomAlias);
    CopieNomBorne(ligne.nom, brute.NomRessource);
    ligne.portCom = brute.PortCom;
    ligne.typeCanal = brute.typeCanal;
    ligne.horsListe = brute.horsListe;
    return ligne;
}

// Texts of a caller's failures while reading the table (null: no trace).
struct TracesLecture {
    int priorite;
    const char* echecNombre;
    const char* nombreLu;
    const char* echecAllocation;
    const char* echecTable;
};

// isTorvex traces the count and its failure at debug level.
const TracesLecture kTracesIsTorvex = {
    LOG4C_PRIORITY_DEBUG,
    "isTorvex  : erreur d'appel \xE0 la fonction DonneNombreRessourcesTorvex du Torvex, cr=%04X",
    "le Torvex contient %d Ressource(s)",
    kTexteErreurAllocation,
    "isTorvex : erreur d'appel \xE0 la fonction DonneTableRessourcesTorvex du Torvex, cr=%04X",
};

// usDonneNomLAD and ListeLectTorvex leave the count read silent and report the other failures at
// error level.
const TracesLecture kTracesNomLAD = {
    LOG4C_PRIORITY_ERROR,
    nullptr,
    nullptr,
    "usDonneNomLAD : erreur d'allocation m\xE9moire pInfoRessources",
    "usDonneNomLAD : erreur d'appel \xE0 la fonction DonneTableRessourcesTorvex du Torvex, cr=%04X",
};

// Reads the count, then the rows into a buffer of exactly that many rows.
CodeRetourBrimsel LitTable(std::vector<LigneRessourceTorvex>& lignes, const TracesLecture& traces)
{
    // Cleared first, and only filled by the final copy, so the vector is empty on every failure
    // path.
    lignes.clear();
    uint16_t nombre = 0;
    CodeRetourBrimsel resultat = DonneNombreRessourcesTorvex(&nombre);
    if (resultat != BRIM_OK) {
        if (traces.echecNombre) TraceBrimsel(0, traces.priorite, traces.echecNombre, resultat);
        return resultat;
    }
    if (traces.nombreLu) TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, traces.nombreLu, nombre);
    // One raw row per counted resource, handed to the manager as a plain byte buffer.
    std::vector<InfoRessourceTorvex> brutes;
    try {
        brutes.resize(nombre);
        lignes.reserve(nombre);
    } catch (const std::bad_alloc&) {
        TraceBrimsel(0, traces.priorite, "%s", traces.echecAllocation);
        return BRIM_ERR_INTERNE;
    }
    // In and out: the buffer's capacity in rows going in, the number of rows the manager wrote
    // coming back.
    uint16_t lues = nombre;
    resultat = DonneTableRessourcesTorvex(reinterpret_cast<uint8_t*>(brutes.data()), &lues);
    if (resultat != BRIM_OK) {
        TraceBrimsel(0, traces.priorite, traces.echecTable, resultat);
        return resultat;
    }
    // Never more rows than the buffer holds, whatever count the manager gives back.
    if (lues > nombre) lues = nombre;
    // Only the rows actually written are converted, so leftover zeroed rows at the end of the
    // buffer never reach the caller.
    for (uint16_t i = 0; i < lues; ++i) lignes.push_back(LigneDepuis(brutes[i]));
    return BRIM_OK;
}

// Names longer than a manager name are never one: no row can hold them.
bool NomTorvexPossible(const char* nom)
{
    // The bound of kTorvexTailleNom + 1 stops the scan early, so a very long or huge caller name
    // is never read past that point. The result is true only when the length is at most
    // kTorvexTailleNom.
    return strnlen(nom, kTorvexTailleNom + 1) <= kTorvexTailleNom;
}

// The access mode of resource `nomRessource` from the rows; the result is that of
// LireVersion for a resource of type 3.
CodeRetourBrimsel usTorvexModeAcces(const char* nomRessource, const std::vector<LigneRessourceTorvex>& lignes,
                                    uint16_t* mode)
{
    // The first row whose name or alias matches decides the mode. Matching rows of other channel
    // types are skipped and the search goes on. When nothing matches, *mode is left as the caller
    // set it.
    TraceEntreeBrimsel(0, LOG4C_PRIORITY_DEBUG, "Recherche Ressource Torvex, pucNomRes = %s", nomRessource);
    CodeRetourBrimsel resultat = BRIM_OK;
    for (const LigneRessourceTorvex& ligne : lignes) {
        TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "pInfoRessources[i].NomRessource = %s, pInfoRessources[i].NomAlias = %s",
                     ligne.nom, ligne.alias);
        const bool memeNom = strcmp(ligne.nom, nomRessource) == 0 || strcmp(ligne.alias, nomRessource) == 0;
        if (!memeNom) continue;
        if (ligne.typeCanal == TYPE_CANAL_LECTEUR) {
            *mode = 3;
            break;
        }
        if (ligne.typeCanal == TYPE_CANAL_LECTEUR_VERSION) {
            bool version9999 = false, presente = false;
            // With the entry point present, a failed version read is still returned, but mode 2 is
            // set anyway because version9999 stays false. The caller therefore gets both a mode
            // and an error.
            resultat = LitVersionTorvex(&version9999, &presente);
            // Without the entry point the resource is taken as the older manager's.
            if (!presente) resultat = BRIM_OK;
            *mode = version9999 ? 4 : 2;
            break;
        }
    }
    TraceSortieBrimsel(0, LOG4C_PRIORITY_DEBUG, resultat, "Recherche Ressource Torvex");
    return resultat;
}

// The resource name behind a name or alias ("" when none).
CodeRetourBrimsel usDonneNomLAD(const char* nom, char* nomRessource)
{
    // Null arguments are refused before the output is touched; from here on the output is ""
    // unless a row matches.
    if (!nom || !nomRessource) return BRIM_ERR_INTERNE;
    nomRessource[0] = '\0';
    std::vector<LigneRessourceTorvex> lignes;
    const CodeRetourBrimsel resultat = LitTable(lignes, kTracesNomLAD);
    if (resultat != BRIM_OK) return resultat;
    // Exact resource names are searched first, then aliases, so a name that is one resource's own
    // name wins over the same text used as another row's alias.
    for (const LigneRessourceTorvex& ligne : lignes)
        if (strcmp(ligne.nom, nom) == 0) {
            // Copies the whole bounded name with its terminator; nomRessource must hold
            // kTailleNomRessourceTorvex bytes.
            memcpy(nomRessource, ligne.nom, kTailleNomRessourceTorvex);
            return BRIM_OK;
        }
    for (const LigneRessourceTorvex& ligne : lignes)
        if (strcmp(ligne.alias, nom) == 0) {
            memcpy(nomRessource, ligne.nom, kTailleNomRessourceTorvex);
            return BRIM_OK;
        }
    // An unknown name is not an error: BRIM_OK with an empty output, which ChercheLecteurTorvex
    // reads as not found.
    return BRIM_OK;
}

// The name field of a listed resource: its name, then each alias, NUL after each,
// while the text stays below the field's size.
void RemplitNomListe(char (&champ)[kTailleNomListe], size_t indice, const std::vector<LigneRessourceTorvex>& lignes)
{
    memset(champ, 0, sizeof champ);
    const LigneRessourceTorvex& ressource = lignes[indice];
    size_t position = strlen(ressource.nom) + 1;
    memcpy(champ, ressource.nom, position);
    // Adds the aliases of every other row naming the same resource. For example, name "LAD1" puts
    // position at 5, and alias "A" adds 2, giving "LAD1\0A\0" with position 7.
    for (size_t i = 0; i < lignes.size(); ++i) {
        if (i == indice || strcmp(lignes[i].nom, ressource.nom) != 0) continue;
        const size_t longueur = strlen(lignes[i].alias) + 1;
        // Stops before an alias would reach the field's last byte, so at least one trailing NUL
        // always remains.
        if (position + longueur >= sizeof champ) break;
        memcpy(champ + position, lignes[i].alias, longueur);
        position += longueur;
    }
}

} // namespace

// The entry point is looked up by name in the information library on every call. When it is
// missing the answer is BRIM_ERR_MODULE and the manager is never called.
CodeRetourBrimsel DonneNombreRessourcesTorvex(uint16_t* nombre)
{
    const auto fonction = FonctionTorvex<DonneNombreRessourcesFn>(FonctionTorvexInfo, "DonneNombreRessources");
    if (!fonction) return BRIM_ERR_MODULE;
    return usConvErreurTorvex(0, fonction(nombre));
}

CodeRetourBrimsel DonneTableRessourcesTorvex(uint8_t* lignes, uint16_t* nombre)
{
    const auto fonction = FonctionTorvex<DonneTableRessourcesFn>(FonctionTorvexInfo, "DonneTableRessources");
    if (!fonction) return BRIM_ERR_MODULE;
    return usConvErreurTorvex(0, fonction(lignes, nombre));
}

// version9999 is cleared first, so every failure leaves it false. fonctionPresente lets a caller
// tell a missing entry point from a failed call, since both return an error.
CodeRetourBrimsel LitVersionTorvex(bool* version9999, bool* fonctionPresente)
{
    *version9999 = false;
    const auto fonction = FonctionTorvex<LireVersionFn>(FonctionTorvexClient, "LireVersion");
    *fonctionPresente = fonction != nullptr;
    if (!fonction) return BRIM_ERR_INTERNE;
    // The manager is told 7 bytes for a 4-character text: the buffer holds 8.
    char version[kTorvexTamponVersion] = {};
    char texte[kTorvexTailleTexteVersion] = {};
    uint32_t taille = kTorvexTailleVersion;
    const uint16_t code = fonction(version, &taille, texte);
    // Forces a terminator in case the manager filled the buffer, so strcmp below stays within it.
    version[sizeof version - 1] = '\0';
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "gestion_appels : LireVersion : Code retour Torvex = 0x%hx", code);
    *version9999 = code == 0 && strcmp(version, "9999") == 0;
    return usConvErreurTorvex(0, code);
}

// Both outputs are reset before the libraries are loaded, so every early return leaves mode 0 and
// an empty resource.
CodeRetourBrimsel isTorvex(const char* nom, uint16_t* mode_acces, char* nomRessource)
{
    *mode_acces = 0;
    nomRessource[0] = '\0';
    if (usChargeTorvexClient() != BRIM_OK) {
        TraceBrimsel(0, LOG4C_PRIORITY_WARN, "isTorvex : Torvex client non charg\xE9");
        return BRIM_ERR_INTERNE;
    }
    if (usChargeTorvexInfo() != BRIM_OK) {
        TraceBrimsel(0, LOG4C_PRIORITY_WARN, "isTorvex : probl\xE8me de chargement du Torvex Information");
        return BRIM_ERR_INTERNE;
    }
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "Recherche du nom de ressource dans le torvex");
    std::vector<LigneRessourceTorvex> lignes;
    // A table read failure is returned with mode 0, and EnregistreTorvex then treats the name as
    // unknown.
    CodeRetourBrimsel resultat = LitTable(lignes, kTracesIsTorvex);
    if (resultat != BRIM_OK) return resultat;

    if (lignes.empty()) {
        TraceBrimsel(0, LOG4C_PRIORITY_DEBUG,
                     "isTorvex : nom de ressource inconnu du Torvex et du Ressource Manager PC/SC");
    } else {
        char ressource[kTailleNomRessourceTorvex] = {};
        bool trouve = false;
        // An alias match is tried first. Otherwise the name is tried as the resource name itself,
        // but only if it can fit one.
        for (const LigneRessourceTorvex& ligne : lignes)
            if (strcmp(ligne.alias, nom) == 0) {
                memcpy(ressource, ligne.nom, sizeof ressource);
                trouve = true;
                break;
            }
        if (!trouve && NomTorvexPossible(nom)) {
            // Copies the terminator too; this relies on NomTorvexPossible having bounded the
            // length.
            memcpy(ressource, nom, strlen(nom) + 1);
            trouve = true;
        }
        if (trouve) {
            resultat = usTorvexModeAcces(ressource, lignes, mode_acces);
            // Only a reader-type resource sets a mode, and only then is the resolved name handed
            // back.
            if (*mode_acces != 0) {
                memcpy(nomRessource, ressource, sizeof ressource);
                TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "isTorvex : nom de ressource [%s] trouv\xE9 dans le Torvex", nom);
            }
        }
    }
    // Mode 0 always comes with an empty resource, even when resultat is BRIM_OK, so callers judge
    // "unknown" by the mode and not by the code.
    if (*mode_acces == 0) {
        nomRessource[0] = '\0';
        TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "isTorvex : nom de ressource inconnu");
    }
    return resultat;
}

CodeRetourBrimsel ChercheLecteurTorvex(const char* nom, uint16_t* num_lect)
{
    *num_lect = 0;
    // A null or empty name is "not registered" (0), not an error.
    if (!nom || nom[0] == '\0') return BRIM_OK;
    if (usChargeTorvexClient() != BRIM_OK) {
        TraceBrimsel(0, LOG4C_PRIORITY_WARN, "ChercheLecteurTorvex : Torvex client non charg\xE9");
        return BRIM_ERR_MODULE;
    }
    if (usChargeTorvexInfo() != BRIM_OK) {
        TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "ChercheLecteurTorvex : probl\xE8me de chargement du Torvex Information");
        return BRIM_ERR_MODULE;
    }
    char ressource[kTailleNomRessourceTorvex] = {};
    const CodeRetourBrimsel resultat = usDonneNomLAD(nom, ressource);
    if (resultat != BRIM_OK || ressource[0] == '\0') return resultat;
    // Scans the registered numbers 1 to G_usCompteurLecteurs - 1 and keeps the first entry whose
    // stored resource matches. No match still returns BRIM_OK with 0.
    for (uint16_t num = 1; num < G_usCompteurLecteurs; ++num) {
        const DonneesTorvexLecteur* lecteur = DonneesTorvexDuLecteur(num);
        if (lecteur && strcmp(lecteur->nomRessource, ressource) == 0) {
            *num_lect = num;
            break;
        }
    }
    return BRIM_OK;
}

CodeRetourBrimsel usTorvexAjoutLecteur(const char* nomRessource, uint16_t* num_lect, uint16_t numCoupleur)
{
    *num_lect = 0;
    if (!nomRessource || nomRessource[0] == '\0') {
        TraceSortieBrimsel(0, LOG4C_PRIORITY_DEBUG, BRIM_ERR_INTERNE,
                           "Erreur interne : nom de LAD non trouv\xE9 dans la table de ressources du Torvex");
        return BRIM_ERR_INTERNE;
    }
    // The new reader takes the next free number, the current counter value. If
    // AttribueNumeroLecteur refuses it, *num_lect stays 0.
    const uint16_t numero = G_usCompteurLecteurs;
    if (!AttribueNumeroLecteur(numero, TYPE_LECTEUR_GESTIONNAIRE)) return BRIM_ERR_INTERNE;
    DonneesTorvexLecteur* lecteur = DonneesTorvexDuLecteur(numero);
    // Zeroed first because strncpy writes no terminator when the source fills kTorvexTailleNom
    // bytes; the zeroed tail supplies it.
    memset(lecteur->nomRessource, 0, sizeof lecteur->nomRessource);
    strncpy(lecteur->nomRessource, nomRessource, kTorvexTailleNom);
    lecteur->numCoupleur = numCoupleur;
    *num_lect = numero;
    return BRIM_OK;
}

// Changes only the stored coupler. An unknown number is BRIM_ERR_INTERNE with nothing written.
CodeRetourBrimsel ChangeCoupleurLecteurTorvex(uint16_t num_lect, uint16_t numCoupleur)
{
    DonneesTorvexLecteur* lecteur = DonneesTorvexDuLecteur(num_lect);
    if (!lecteur) return BRIM_ERR_INTERNE;
    lecteur->numCoupleur = numCoupleur;
    return BRIM_OK;
}

// 0 for an unknown number, the same value as "no coupler" in FinTorvex.
uint16_t CoupleurLecteurTorvex(uint16_t num_lect)
{
    const DonneesTorvexLecteur* lecteur = DonneesTorvexDuLecteur(num_lect);
    return lecteur ? lecteur->numCoupleur : 0;
}

const char* RessourceLecteurTorvex(uint16_t num_lect)
{
    const DonneesTorvexLecteur* lecteur = DonneesTorvexDuLecteur(num_lect);
    // "" for an unknown number, so callers can pass the result straight to string functions.
    return lecteur ? lecteur->nomRessource : "";
}

// Two calls: with null entrees only the count is returned. With an array, *nombre must equal that
// count exactly, or BRIM_ERR_PARAMETRE is returned.
CodeRetourBrimsel ListeLectTorvex(InfosLecteur* entrees, uint16_t* nombre)
{
    if (usChargeTorvexClient() != BRIM_OK) {
        TraceSortieBrimsel(0, LOG4C_PRIORITY_WARN, BRIM_ERR_INTERNE, "L_ListeLecteur : Torvex client non charg\xE9");
        return BRIM_ERR_INTERNE;
    }
    if (usChargeTorvexInfo() != BRIM_OK) {
        TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "L_ListeLecteur : probl\xE8me de chargement du Torvex Information");
        return BRIM_ERR_INTERNE;
    }
    bool version9999 = false, presente = false;
    // Unlike isTorvex, the listing fails when the version cannot be read, including when
    // LireVersion is missing.
    CodeRetourBrimsel resultat = LitVersionTorvex(&version9999, &presente);
    if (resultat != BRIM_OK) return resultat;

    std::vector<LigneRessourceTorvex> lignes;
    resultat = LitTable(lignes, kTracesNomLAD);
    if (resultat != BRIM_OK) return resultat;

    std::vector<size_t> listees;
    // A listed row is one not marked hors liste whose alias equals its own name; the other rows of
    // that resource show up as aliases in its name field.
    for (size_t i = 0; i < lignes.size(); ++i)
        if (lignes[i].horsListe == 0 && strcmp(lignes[i].alias, lignes[i].nom) == 0) listees.push_back(i);
    if (!entrees) {
        *nombre = static_cast<uint16_t>(listees.size());
        return BRIM_OK;
    }
    if (*nombre != listees.size()) return BRIM_ERR_PARAMETRE;
    for (size_t k = 0; k < listees.size(); ++k) {
        const LigneRessourceTorvex& ligne = lignes[listees[k]];
        InfosLecteur& entree = entrees[k];
        RemplitNomListe(entree.nom, listees[k], lignes);
        uint16_t num = 0;
        // Its error is ignored and leaves num at 0, so the entry shows as not initialised. It
        // reads the table again for each listed resource.
        ChercheLecteurTorvex(ligne.nom, &num);
        entree.num_lect = num;
        entree.is_init = num != 0 ? 1 : 0;
        // The position is the 1-based listing index, given only to a registered reader.
        entree.position = num != 0 ? static_cast<uint8_t>(k + 1) : 0;
        entree.num_coupleur = ligne.portCom;
        entree.type_carte = TYPE_CARTE_INDETERMINEE;
        // Same mapping as usTorvexModeAcces, with 0 for rows that are not readers.
        if (ligne.typeCanal == TYPE_CANAL_LECTEUR)
            entree.mode_acces = 3;
        else if (ligne.typeCanal == TYPE_CANAL_LECTEUR_VERSION)
            entree.mode_acces = version9999 ? 4 : 2;
        else
            entree.mode_acces = 0;
    }
    return BRIM_OK;
}

/*
 * Rebuilds the context's coupler array from the reader-access manager's resource table.
 * InitResourceTorvex frees the old array, loads the manager, reads its version, row count and
 * rows, then unloads the manager. The couplers are copies, so they outlive the libraries. A row
 * whose alias equals its resource name becomes a coupler, and the aliases of the other rows naming
 * that resource are joined into its alias text.
 */
#include "cardservice/library/candidates/coupleurs_torvex.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cardservice/library/candidates/candidats.h"
#include "cardservice/library/candidates/chargement_torvex.h"

namespace {

// A row's 9-byte name field as a terminated text of at most 8 characters.
void CopierNom(char (&destination)[9], const char (&source)[9])
{
    // Copies only the first 8 bytes and ignores the ninth, so an unterminated field still yields a
    // terminated name.
    std::memcpy(destination, source, 8);
    destination[8] = '\0';
}

bool MemeNom(const char (&a)[9], const char (&b)[9])
{
    // strncmp stops at a zero or after 9 bytes, so unterminated fields are compared within bounds.
    return std::strncmp(a, b, sizeof a) == 0;
}

// Appends `alias` to the terminal's alias text, "," between them, cut at 255 characters.
void AjouterAlias(CoupleurTorvex& coupleur, const char (&alias)[9])
{
    char nom[9];
    CopierNom(nom, alias);
    std::size_t longueur = std::strlen(coupleur.alias);
    const std::size_t capacite = sizeof coupleur.alias - 1;
    // The comma goes in only after existing text and while room remains. At 254 characters the
    // comma fills index 254, copie is 0 and the zero lands at 255, so nothing is written past the
    // array.
    if (longueur > 0 && longueur < capacite) coupleur.alias[longueur++] = ',';
    const std::size_t copie = std::min(std::strlen(nom), capacite - longueur);
    std::memcpy(coupleur.alias + longueur, nom, copie);
    coupleur.alias[longueur + copie] = '\0';
}

// The version gate: "0" then a digit not above "3".
bool VersionAcceptee(const char* version)
{
    // For example 03 passes, while 04 and 13 are refused.
    return version[0] == '0' && version[1] <= '3';
}

// Builds the couplers from the rows actually written.
void ConstruireCoupleurs(LibKarvoContext* contexte, const std::vector<RangeeTableTorvex>& lignes)
{
    // Sized for every row, though only self-aliased rows fill it. Value-initialised so each alias
    // text starts empty for AjouterAlias's strlen. The previous array must already be freed, which
    // InitResourceTorvex does first.
    contexte->coupleurs = new CoupleurTorvex[lignes.size()]();
    contexte->nbCoupleurs = 0;
    for (std::size_t i = 0; i < lignes.size(); ++i) {
        const RangeeTableTorvex& ligne = lignes[i];
        if (!MemeNom(ligne.NomAlias, ligne.NomRessource)) continue;
        CoupleurTorvex& coupleur = contexte->coupleurs[contexte->nbCoupleurs];
        CopierNom(coupleur.NomRessource, ligne.NomRessource);
        TracerFormat(contexte, kPrioriteDebug, "Coupleur Torvex detecte NomRessource: %s", coupleur.NomRessource);
        coupleur.PortCom = ligne.PortCom;
        coupleur.typeCanal = ligne.typeCanal;
        coupleur.pad = ligne.pad;
        coupleur.lad = ligne.lad;
        // Rows (EP_CPS1, EP_CPS1) and (LOG_MO1, EP_CPS1) give one coupler EP_CPS1 with alias text
        // LOG_MO1.
        for (std::size_t j = 0; j < lignes.size(); ++j)
            if (j != i && MemeNom(lignes[j].NomRessource, ligne.NomRessource))
                AjouterAlias(coupleur, lignes[j].NomAlias);
        ++contexte->nbCoupleurs;
        TracerFormat(contexte, kPrioriteDebug, "Coupleur Torvex %s, PortCom %d, typeCanal %d, pad %d, lad %d ajoute",
                     coupleur.NomRessource, coupleur.PortCom, coupleur.typeCanal, coupleur.pad, coupleur.lad);
    }
}

// Reads the manager's table into the context; every failure leaves no coupler.
void LireTable(LibKarvoContext* contexte)
{
    const EntreesTorvex& torvex = EntreesTorvexChargees();
    // Sizes follow the entry point's contract: at least 8 bytes of version with a size of 7, and
    // 64 bytes of text.
    char version[8] = {};
    char texte[64] = {};
    std::uint32_t taille = 7;
    if (torvex.LireVersion(version, &taille, texte) != 0) {
        TracerLigne(contexte, kPrioriteErreur, "Lecture impossible de la version du TORVEX");
        return;
    }
    // Forces a terminator whatever the manager wrote.
    version[sizeof version - 1] = '\0';
    TracerFormat(contexte, kPrioriteDebug, "Version Torvex = %s", version);
    if (!VersionAcceptee(version)) {
        TracerLigne(contexte, kPrioriteDebug, "Version TORVEX > 3");
        return;
    }
    TracerLigne(contexte, kPrioriteDebug, "Version Torvex <= 03");

    // A 32-bit zeroed word: only its low 16 bits are read, whatever width the manager writes.
    std::uint32_t mot = 0;
    const std::uint16_t codeNombre = torvex.DonneNombreRessources(reinterpret_cast<std::uint16_t*>(&mot));
    if (codeNombre != 0) {
        TracerFormat(contexte, kPrioriteErreur, "Retour chargement TORVEX pDonneNombreRessources = %u", codeNombre);
        return;
    }
    const auto nombre = static_cast<std::uint16_t>(mot & 0xFFFF);
    if (nombre == 0) return;

    std::vector<RangeeTableTorvex> lignes(nombre);
    std::uint16_t ecrites = nombre;
    if (torvex.DonneTableRessources(reinterpret_cast<std::uint8_t*>(lignes.data()), &ecrites) == 0) {
        // Keeps only the rows the manager reports writing, capped at the rows allocated.
        lignes.resize(std::min(ecrites, nombre));
        ConstruireCoupleurs(contexte, lignes);
    }
    TracerFormat(contexte, kPrioriteDebug, "Nombre Coupleur Torvex ajoute = %d", contexte->nbCoupleurs);
}

} // namespace

LibKarvoErrorCode InitResourceTorvex(LibKarvoContext* contexte)
{
    static const char kNom[] = "InitResourceTorvex";
    if (contexte == nullptr) return KARVO_ERR_NON_INITIALISE;
    TracerEntree(contexte, kNom);
    TracerLigne(contexte, kPrioriteDebug, "Construction de la liste des coupleurs Torvex");
    // Clearing before loading means a failed load leaves no list from an earlier selection.
    clearResourceTorvex(contexte);
    const LibKarvoErrorCode chargement = ACRESS_ChargerTorvex(contexte);
    if (chargement != KARVO_OK) {
        TracerFormat(contexte, kPrioriteErreur, "Etat chargement TORVEX result = 0x%X",
                     static_cast<unsigned>(chargement));
        TracerSortie(contexte, kNom, chargement);
        return chargement;
    }
    LireTable(contexte);
    // Unloads even when the table gave nothing and returns the release's 0, so table failures
    // reach the caller only as traces.
    return ACRESS_LibererTorvex(contexte);
}

void clearResourceTorvex(LibKarvoContext* contexte)
{
    static const char kNom[] = "clearResourceTorvex";
    if (contexte == nullptr) return;
    TracerEntree(contexte, kNom);
    delete[] contexte->coupleurs;
    contexte->coupleurs = nullptr;
    contexte->nbCoupleurs = 0;
    TracerFormat(contexte, kPrioriteDebug, "%s%s", "<== ", kNom);
}

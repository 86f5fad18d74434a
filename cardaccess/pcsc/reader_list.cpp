/*
 * Keeps a cached copy of the PC/SC resource manager's reader list, one InfosLecteur per reader in
 * the manager's order, so cache index i is the reader at 1-based position i + 1.
 * SetListeLecteurCache reads the names through LitNoms and GetListeLecteursRM. It links each name
 * to its TableLecteurs reader number and probes its channel type with uPCSC_verifTypeLecteur when
 * the list changed or an earlier probe left no access mode. The lookups and MarqueEntreeCachePrise
 * work on the cache as the last refresh left it, so they see no reader until SetListeLecteurCache
 * has run.
 */
#include "cardaccess/pcsc/reader_list.h"

#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/pcsc/pcsc_api.h"
#include "cardaccess/pcsc/pcsc_codes.h"
#include "cardaccess/pcsc/reader_table.h"
#include "trace/category.h"

namespace {

std::vector<InfosLecteur> G_Cache;

// The probe of a changed list: 3 extra attempts, 4 ms apart.
constexpr uint32_t kEssaisSonde = 3;
constexpr uint32_t kDelaiSonde = 4;
// Rounds of size-then-fill when the list changes between the two calls.
constexpr int kToursLecture = 3;

void* Pointeur(SCARDCONTEXT valeur)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(valeur));
}

// The reader names of the resource manager; false when the list kept changing.
bool LitNoms(std::vector<std::string>& noms)
{
    // Each round asks for the size and then fills a buffer of that size. A round is lost when the
    // second call reports nothing or more than was sized, because readers were plugged in or
    // removed between the two calls.
    for (int tour = 0; tour < kToursLecture; ++tour) {
        noms.clear();
        DWORD taille = 0;
        GetListeLecteursRM(nullptr, &taille);
        if (taille == 0) return true;
        // Two spare bytes make the multi-string always end in two NULs, even when the manager
        // wrote none, and that stops the scan below.
        std::vector<char> liste(taille + 2, '\0');
        DWORD tailleLue = taille;
        GetListeLecteursRM(liste.data(), &tailleLue);
        if (tailleLue == 0 || tailleLue > taille) continue; // the list changed in between
        liste[taille] = liste[taille + 1] = '\0';
        for (const char* nom = liste.data(); *nom; nom += strlen(nom) + 1) noms.emplace_back(nom);
        return true;
    }
    return false;
}

void CopieNom(char (&destination)[256], const std::string& nom)
{
    snprintf(destination, sizeof destination, "%s", nom.c_str());
}

} // namespace

// Opens a system-scope context on each call and releases it before returning. The return value is
// 0 in every case, so callers learn of a failure only through *taille being 0.
uint16_t GetListeLecteursRM(char* buffer, DWORD* taille)
{
    TracePcsc("GetListeLecteursRM[ENTREE]");
    SCARDCONTEXT contexte = 0;
    LONG rc = Pcsc().SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &contexte);
    TracePcsc("\t\tSCardEstablishContext with contexte=%p, rc=%lu", Pointeur(contexte),
              static_cast<unsigned long>(CodePcsc(rc)));
    if (rc != SCARD_S_SUCCESS) {
        *taille = 0;
    } else {
        rc = Pcsc().SCardListReaders(contexte, nullptr, buffer, taille);
        TracePcsc("\t\tSCardListReaders rc=0x%hx", static_cast<unsigned short>(rc));
        // With a null buffer this is the size query. A buffer that is too small also fails here
        // and yields 0, which LitNoms reads as a changed list.
        if (rc != SCARD_S_SUCCESS) *taille = 0;
        rc = Pcsc().SCardReleaseContext(contexte);
        TracePcsc("\t\tSCardReleaseContext rc=0x%hx", static_cast<unsigned short>(rc));
    }
    TracePcsc("GetListeLecteursRM[SORTIE], us_Retour=0x%hx", static_cast<unsigned short>(0));
    return 0;
}

uint16_t SetListeLecteurCache(InfosLecteur* entrees, uint16_t capacite, uint16_t* nombre)
{
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "SetListeLecteurCache[ENTREE]");
    uint16_t nombreLocal = 0;
    if (!nombre) nombre = &nombreLocal;
    std::vector<std::string> noms;
    try {
        if (!LitNoms(noms)) return PCSCERR_BUFFER;
        if (noms.empty()) {
            *nombre = 0;
            LibereCache();
            TracePcsc("SetListeLecteurCache lib\xE9ration du cache");
            return 0;
        }
        // The list counts as changed when the cache is empty, grew, or has a different name at any
        // index. Example: cache A,B against manager A,B,C is true at once; cache A,B against
        // manager A passes the name test and is caught by the size test below.
        bool change = G_Cache.empty() || noms.size() > G_Cache.size();
        for (size_t i = 0; !change && i < noms.size(); ++i)
            change = strncmp(G_Cache[i].nom, noms[i].c_str(), sizeof G_Cache[i].nom - 1) != 0;
        if (noms.size() != G_Cache.size()) {
            // New entries start zeroed, so their mode_acces of 0 forces a probe below. A shrink
            // also counts as a change, so every reader is probed again.
            G_Cache.resize(noms.size(), InfosLecteur{});
            change = true;
        }
        for (size_t i = 0; i < noms.size(); ++i) {
            InfosLecteur& entree = G_Cache[i];
            CopieNom(entree.nom, noms[i]);
            uint16_t num_lect = 0;
            // num_lect stays 0 for a reader not registered in TableLecteurs, and only a registered
            // reader gets a nonzero position and is_init 1.
            usPCSC_getNumLecteur(entree.nom, &num_lect);
            entree.position = num_lect != 0 ? static_cast<uint8_t>(i + 1) : 0;
            entree.is_init = num_lect != 0 ? 1 : 0;
            entree.num_lect = num_lect;
            entree.num_coupleur = 1;
            entree.type_carte = TYPE_CARTE_INDETERMINEE;
            // A reader that could not be probed (busy, unplugged) is probed again.
            if (change || entree.mode_acces == 0) {
                if (change) TracePcsc("Relecture du cache");
                uint8_t drapeau = 0;
                // A probe can take up to 1 + kEssaisSonde connection attempts per sharing mode. A
                // probe that fails or finds an unknown channel leaves mode_acces 0, so that reader
                // is probed again on the next refresh.
                if (uPCSC_verifTypeLecteur(entree.nom, &drapeau, kEssaisSonde, kDelaiSonde) == 0) {
                    entree.mode_acces = drapeau;
                } else {
                    entree.mode_acces = 0;
                    TracePcsc("Lecteur %s de type inconnu", entree.nom);
                }
            } else {
                TracePcsc("ListeLecteur cache identique");
            }
        }
    } catch (const std::bad_alloc&) {
        return BRIM_ERR_INTERNE;
    }
    *nombre = static_cast<uint16_t>(G_Cache.size());
    // Copies min(count, capacite) entries: with 5 readers and capacite 3, three entries are
    // written while *nombre still says 5.
    if (entrees) memcpy(entrees, G_Cache.data(), sizeof(InfosLecteur) * (*nombre < capacite ? *nombre : capacite));
    TracePcsc("SetListeLecteurCache[SORTIE], us_Retour=0x%hx", static_cast<unsigned short>(0));
    return 0;
}

uint16_t RechChaineListLectPCSC(const char* nom, uint16_t* acces, uint8_t* position)
{
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "Recherche un nom de lecteur PC/SC, pucNomRes = %s", nom ? nom : "");
    for (size_t i = 0; nom && i < G_Cache.size(); ++i) {
        if (strcmp(G_Cache[i].nom, nom) == 0) {
            if (acces) *acces = G_Cache[i].mode_acces;
            if (position) *position = static_cast<uint8_t>(i + 1);
            TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "\t\tRechChaineListLectPCSC lecteur %d, acces %d",
                         static_cast<int>(i + 1), G_Cache[i].mode_acces);
            return 0;
        }
    }
    if (acces) *acces = 0;
    if (position) *position = 0;
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "\t\tRechChaineListLectPCSC aucun lecteur disponible");
    return PCSCERR_LECTEUR_INCONNU;
}

// Picks the first cached reader whose probe found a known channel and that no table entry holds
// yet. nom must have room for the whole 256-byte name field, which is copied as it stands.
uint16_t GetLecteurPCSCBrancheSuivant(char* nom, uint8_t* position)
{
    if (!nom || !position) return BRIM_ERR_INTERNE;
    TracePcsc("GetLecteurPCSCBrancheSuivant[ENTREE]");
    uint16_t resultat = PCSCERR_LECTEUR_INCONNU;
    *position = 0;
    for (size_t i = 0; i < G_Cache.size(); ++i) {
        if (G_Cache[i].mode_acces == 1 && G_Cache[i].num_lect == 0) {
            memcpy(nom, G_Cache[i].nom, sizeof G_Cache[i].nom);
            *position = static_cast<uint8_t>(i + 1);
            TracePcsc("\t\tLecteur du Resource Manager indice %u : %s", static_cast<unsigned>(i + 1), nom);
            resultat = 0;
            break;
        }
    }
    if (resultat != 0) TracePcsc("\t\tGetLecteurPCSCBrancheSuivant aucun lecteur disponible");
    TracePcsc("GetLecteurPCSCBrancheSuivant[SORTIE], us_Retour=0x%hx", resultat);
    return resultat;
}

// Reads the manager's current list directly, not the cache, and returns 0 whether or not the
// reader is there; only *trouve tells the two cases apart.
uint16_t usPCSC_ChercheLecteur(const char* nom, uint16_t* trouve)
{
    if (trouve) *trouve = 0;
    if (!LibrairieChargee()) usPCSC_ChargeLibrairie();
    std::vector<std::string> noms;
    try {
        if (!LitNoms(noms)) return PCSCERR_BUFFER;
    } catch (const std::bad_alloc&) {
        return BRIM_ERR_INTERNE;
    }
    for (const std::string& present : noms) {
        if (nom && present == nom) {
            if (trouve) *trouve = 1;
            return 0;
        }
    }
    TracePcsc("Pas de lecteur PCSC %s trouv\xE9", nom ? nom : "");
    return 0;
}

void usPCSC_getNumLecteur(const char* nom, uint16_t* num_lect)
{
    if (!num_lect) return;
    *num_lect = 0;
    if (!nom) return;
    TraceSeparateurPcsc();
    TracePcsc(">usPCSC_getNumLecteur(%s)", nom);
    if (PositionParNom(nom, num_lect) >= 0)
        TracePcsc("<usPCSC_getNumLecteur : lecteur trouv\xE9 (n\xB0 : %d)", *num_lect);
    else
        TracePcsc("<usPCSC_getNumLecteur : lecteur inconnu");
}

// Stores the table position plus one, so the mark is nonzero even for table position 0. An
// out-of-range position, such as the 0 from a failed lookup, is ignored.
void MarqueEntreeCachePrise(uint8_t position, int indice)
{
    if (position >= 1 && position <= G_Cache.size())
        G_Cache[position - 1u].num_lect = static_cast<uint16_t>(indice + 1);
}

InfosLecteur* EntreesCache(uint16_t* nombre)
{
    if (nombre) *nombre = static_cast<uint16_t>(G_Cache.size());
    return G_Cache.data();
}

void LibereCache()
{
    std::vector<InfosLecteur>().swap(G_Cache);
}

/*
 * Keeps one handle for each of the manager's two libraries and loads each by an absolute path
 * built from the [torvex] LibraryDir setting. Charge opens a handle once and Decharge closes it.
 * Fonction looks entry points up in that handle by name at each request, answering null for names
 * masked through the test seam. One mask set serves both libraries until
 * AnnuleMasquesTorvexPourTests clears it.
 */
#include "cardaccess/torvex/torvex_libraries.h"

#include <set>
#include <string>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/torvex/torvex_api.h"
#include "platform/dynamic_library.h"
#include "platform/settings.h"
#include "platform/trusted_library.h"
#include "trace/category.h"

namespace {

struct BibliothequeTorvex {
    const char* fichier; // the file standing for the Windows library
    const char* libelle; // "client" or "info", as the traces name it
    platform::DynamicLibrary bibliotheque;
};

BibliothequeTorvex G_Client{kTorvexClientFile, "client", {}};
BibliothequeTorvex G_Info{kTorvexInfoFile, "info", {}};
// Names Fonction answers as missing, for both libraries alike.
std::set<std::string> G_FonctionsMasquees;

std::string CheminBibliotheque(const char* fichier)
{
    std::string dossier = platform::GetSetting(kTorvexSettingsSection, kTorvexSettingsDirKey, kTorvexDefaultDir);
    // DynamicLibrary refuses a relative or empty path: never a search through the
    // library path, where a planted library would run inside the service.
    if (dossier.empty() || dossier.front() != '/') return std::string();
    // Example: the default /opt/torvex/lib becomes /opt/torvex/lib/libtvxclw32.so for the client.
    // A value such as lib/ gives an empty path, which ChargeFiable refuses at once.
    if (dossier.back() != '/') dossier += '/';
    return dossier + fichier;
}

// Loads the library checked and loaded as one file; one another user could have written
// or swapped counts as no manager.
bool ChargeFiable(BibliothequeTorvex& b, const std::string& chemin)
{
    if (chemin.empty()) return false;
    const platform::TrustedLoad chargement = platform::LoadTrustedLibrary(chemin, b.bibliotheque);
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG,
                 "Biblioth\xE8que du Torvex %s : %s (chemin r\xE9"
                 "el %s)",
                 b.libelle, chemin.c_str(), chargement.resolved.empty() ? "inconnu" : chargement.resolved.c_str());
    // Only a refusal gets this warning with its reason; any result other than Loaded answers
    // false.
    if (chargement.result == platform::LibraryLoad::Refused)
        TraceBrimsel(0, LOG4C_PRIORITY_WARN,
                     "Biblioth\xE8que du Torvex %s refus\xE9"
                     "e : %s",
                     b.libelle, chargement.reason.c_str());
    return chargement.result == platform::LibraryLoad::Loaded;
}

CodeRetourBrimsel Charge(BibliothequeTorvex& b)
{
    // An open handle is kept as is, so a changed setting is read only after Decharge.
    if (b.bibliotheque.IsOpen()) return BRIM_OK;
    const bool charge = ChargeFiable(b, CheminBibliotheque(b.fichier));
    // Traced after the attempt, whatever its outcome.
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "Chargement du Torvex %s", b.libelle);
    if (charge) return BRIM_OK;
    TraceBrimsel(0, LOG4C_PRIORITY_ERROR, "Impossible de charger la biblioth\xE8que du Torvex %s", b.libelle);
    return BRIM_ERR_INTERNE;
}

CodeRetourBrimsel Decharge(BibliothequeTorvex& b)
{
    b.bibliotheque.Close();
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "Dechargement du Torvex %s", b.libelle);
    return BRIM_OK;
}

void* Fonction(const BibliothequeTorvex& b, const char* nom)
{
    void* adresse = nullptr;
    // A null or masked name never reaches Symbol.
    if (nom && G_FonctionsMasquees.count(nom) == 0) adresse = b.bibliotheque.Symbol(nom);
    if (!adresse)
        TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "Fonction %s inaccessible dans la biblioth\xE8que du Torvex %s",
                     nom ? nom : "", b.libelle);
    return adresse;
}

} // namespace

CodeRetourBrimsel usChargeTorvexClient()
{
    return Charge(G_Client);
}

CodeRetourBrimsel usChargeTorvexInfo()
{
    return Charge(G_Info);
}

CodeRetourBrimsel DechargeTorvexClient()
{
    return Decharge(G_Client);
}

CodeRetourBrimsel DechargeTorvexInfo()
{
    return Decharge(G_Info);
}

void* FonctionTorvexClient(const char* nom)
{
    return Fonction(G_Client, nom);
}

void* FonctionTorvexInfo(const char* nom)
{
    return Fonction(G_Info, nom);
}

void MasqueFonctionTorvexPourTests(const char* nom)
{
    // A null name is ignored; a name inserted twice stays one mask.
    if (nom) G_FonctionsMasquees.insert(nom);
}

void AnnuleMasquesTorvexPourTests()
{
    G_FonctionsMasquees.clear();
}

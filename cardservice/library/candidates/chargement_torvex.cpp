/*
 * Loads the reader-access manager's client and information libraries into one process-wide
 * Manager, checks that every required entry point resolves, and keeps three of them for reading
 * the coupler table. The loader does nothing while either library is open. The releaser clears the
 * kept pointers before closing both files, so EntreesTorvexChargees holds null pointers whenever
 * nothing is loaded. Callers read it only between a successful ACRESS_ChargerTorvex and
 * ACRESS_LibererTorvex.
 */
#include "cardservice/library/candidates/chargement_torvex.h"

#include <string>

#include "platform/dynamic_library.h"
#include "platform/settings.h"
#include "platform/trusted_library.h"

namespace {

// The files standing for "TVXCLW32.DLL" and "TVXINW32.DLL", in the folder of the
// setting the card access library reads as well.
constexpr char kFichierClient[] = "libtvxclw32.so";
constexpr char kFichierInfo[] = "libtvxinw32.so";
constexpr char kSection[] = "torvex";
constexpr char kCle[] = "LibraryDir";
constexpr char kDossierParDefaut[] = "/opt/torvex/lib";

constexpr const char* kEntreesClient[] = {"OuvrirSession", "FermerSession", "DebutExclusivite", "FinExclusivite",
                                          "EcritContexte", "LitContexte",   "Echange",          "LireVersion"};
constexpr const char* kEntreesInfo[] = {"DonneNombreRessources", "DonneTableRessources"};
constexpr char kEntreeVersionInfo[] = "Tvi_LireVersion"; // optional

struct Manager {
    platform::DynamicLibrary client;
    platform::DynamicLibrary info;
    EntreesTorvex entrees{};
};

Manager& manager()
{
    // Function-local static: one Manager for the whole process, shared by every context.
    static Manager m;
    return m;
}

bool ToutesPresentes(const platform::DynamicLibrary& bibliotheque, const char* const* noms, std::size_t nombre)
{
    // Stops at the first name that does not resolve; the optional version entry is in neither
    // list.
    for (std::size_t i = 0; i < nombre; ++i)
        if (bibliotheque.Symbol(noms[i]) == nullptr) return false;
    return true;
}

// Loads the library checked and loaded as one file; one another user could have written
// or swapped counts as no manager (a relative path is refused as well).
bool ChargeFiable(LibKarvoContext* contexte, const std::string& chemin, platform::DynamicLibrary& bibliotheque)
{
    constexpr int kPrioriteAvertissement = 400;
    const platform::TrustedLoad chargement = platform::LoadTrustedLibrary(chemin, bibliotheque);
    TracerFormat(contexte, kPrioriteDebug, "Bibliotheque du TORVEX %s (chemin reel %s)", chemin.c_str(),
                 chargement.resolved.empty() ? "inconnu" : chargement.resolved.c_str());
    if (chargement.result == platform::LibraryLoad::Refused)
        TracerLigne(contexte, kPrioriteAvertissement,
                    ("Bibliotheque du TORVEX refusee : " + chargement.reason).c_str());
    // Any result other than Loaded counts as failure; only a refusal is traced with its reason.
    return chargement.result == platform::LibraryLoad::Loaded;
}

template <typename Fn>
Fn Entree(const platform::DynamicLibrary& bibliotheque, const char* nom)
{
    return reinterpret_cast<Fn>(bibliotheque.Symbol(nom));
}

} // namespace

LibKarvoErrorCode ACRESS_ChargerTorvex(LibKarvoContext* contexte)
{
    static const char kNom[] = "ACRESS_ChargerTorvex";
    TracerEntree(contexte, kNom);
    Manager& m = manager();
    // An open library means an earlier load is still in place: its entry points are kept and
    // nothing is reloaded.
    if (m.client.IsOpen() || m.info.IsOpen()) return KARVO_OK;

    const std::string dossier = platform::GetSetting(kSection, kCle, kDossierParDefaut);
    const std::string client = dossier + "/" + kFichierClient;
    const std::string info = dossier + "/" + kFichierInfo;
    // The && chain stops early: when the client library fails, the information library is never
    // tried.
    const bool charges = ChargeFiable(contexte, client, m.client) && ChargeFiable(contexte, info, m.info);
    // All eight client names must resolve even though only LireVersion is stored below.
    const bool complets = charges && ToutesPresentes(m.client, kEntreesClient, std::size(kEntreesClient)) &&
                          ToutesPresentes(m.info, kEntreesInfo, std::size(kEntreesInfo));
    if (!complets) {
        TracerLigne(contexte, kPrioriteErreur, "Impossible de charger le TORVEX");
        // Closes whichever of the two files did open, so a failed load leaves nothing loaded.
        ACRESS_LibererTorvex(contexte);
        TracerSortie(contexte, kNom, kErreurChargementTorvex);
        return kErreurChargementTorvex;
    }
    (void)m.info.Symbol(kEntreeVersionInfo); // looked up like the others; never called here
    m.entrees.LireVersion = Entree<decltype(EntreesTorvex::LireVersion)>(m.client, "LireVersion");
    m.entrees.DonneNombreRessources =
        Entree<decltype(EntreesTorvex::DonneNombreRessources)>(m.info, "DonneNombreRessources");
    m.entrees.DonneTableRessources =
        Entree<decltype(EntreesTorvex::DonneTableRessources)>(m.info, "DonneTableRessources");
    TracerSortie(contexte, kNom, KARVO_OK);
    return KARVO_OK;
}

LibKarvoErrorCode ACRESS_LibererTorvex(LibKarvoContext* contexte)
{
    static const char kNom[] = "ACRESS_LibererTorvex";
    TracerEntree(contexte, kNom);
    Manager& m = manager();
    // Pointers are cleared before the files close, so no stored pointer outlives its library.
    m.entrees = EntreesTorvex{};
    m.client.Close();
    m.info.Close();
    TracerSortie(contexte, kNom, KARVO_OK);
    return KARVO_OK;
}

const EntreesTorvex& EntreesTorvexChargees()
{
    return manager().entrees;
}

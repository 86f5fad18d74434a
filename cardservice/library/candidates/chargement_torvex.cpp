#include "cardservice/library/candidates/chargement_torvex.h"

#include <string>

#include "platform/dynamic_library.h"
#include "platform/settings.h"
#include "platform/trusted_file.h"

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
    static Manager m;
    return m;
}

bool ToutesPresentes(const platform::DynamicLibrary& bibliotheque, const char* const* noms, std::size_t nombre)
{
    for (std::size_t i = 0; i < nombre; ++i)
        if (bibliotheque.Symbol(noms[i]) == nullptr) return false;
    return true;
}

// A library another user could have written or swapped counts as no manager (a
// relative path is refused by the load itself).
bool Fiable(LibKarvoContext* contexte, const std::string& chemin)
{
    constexpr int kPrioriteAvertissement = 400;
    std::string raison;
    if (chemin.front() != '/' || platform::CheckTrustedLibrary(chemin, raison) != platform::FileTrust::Refused)
        return true;
    TracerLigne(contexte, kPrioriteAvertissement, ("Bibliotheque du TORVEX refusee : " + raison).c_str());
    return false;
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
    if (m.client.IsOpen() || m.info.IsOpen()) return KARVO_OK;

    const std::string dossier = platform::GetSetting(kSection, kCle, kDossierParDefaut);
    const std::string client = dossier + "/" + kFichierClient;
    const std::string info = dossier + "/" + kFichierInfo;
    const bool charges =
        Fiable(contexte, client) && Fiable(contexte, info) && m.client.Open(client) && m.info.Open(info);
    const bool complets = charges && ToutesPresentes(m.client, kEntreesClient, std::size(kEntreesClient)) &&
                          ToutesPresentes(m.info, kEntreesInfo, std::size(kEntreesInfo));
    if (!complets) {
        TracerLigne(contexte, kPrioriteErreur, "Impossible de charger le TORVEX");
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

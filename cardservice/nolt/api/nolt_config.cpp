/*
 * Answers NOLT_LireConfig. LireConfigNolt counts the null-ended item names, allocates one zeroed
 * record per name, registers the block as a handle, and fills each record through Remplir, looking
 * names up in kItems. Items that share a source, namely the two system file versions and the two
 * PKCS#11 texts, go through one SourcesPartagees per request, so each underlying call is made at
 * most once. InfoGestRessource builds the two system file paths from the windir variable and asks
 * recuperation_version for each; here that call always reports that the file has no version.
 */
#include "cardservice/nolt/api/nolt_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "cardservice/nolt/base/nolt_globals.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/orvane/carte_virtuelle.h"
#include "cardservice/pkcs11/crypto.h"
#include "platform/environment.h"
#include "trace/category.h"

namespace {

// One value per recognised item name; Remplir switches on it.
enum class Item {
    ActVirt,
    ConfVirt,
    ActTrace,
    ConfTrace,
    VerScardsrv,
    VerSmclib,
    VerPcsc,
    VerCharge,
    IntCrypto,
    LibCrypto,
    Version,
};

struct LigneItem {
    const char* nom;
    const char* description;
    Item item;
};

// Names are matched exactly and case-sensitively. The description is only used in the trace.
constexpr LigneItem kItems[] = {
    {"ACT_VIRT", "Mode Carte Virtuelle", Item::ActVirt},
    {"CONF_VIRT", "Fichier de configuration Carte Virtuelle", Item::ConfVirt},
    {"ACT_TRACE", "Mode Trace", Item::ActTrace},
    {"CONF_TRACE", "Repertoire de configuration Log4c", Item::ConfTrace},
    {"VER_SCARDSRV_VISTA", "version de scardsvr.dll", Item::VerScardsrv},
    {"VER_SMCLIB", "version de smclib.sys", Item::VerSmclib},
    {"VER_PCSC", "version de PCSC", Item::VerPcsc},
    {"VER_CHARGE", "nom de la librairie PKCS11", Item::VerCharge},
    {"INT_CRYPTO", "Interface Cryptolib", Item::IntCrypto},
    {"LIB_CRYPTO", "Librairie Cryptolib", Item::LibCrypto},
    {"VERSION", "version de NOLT", Item::Version},
};

// Linear search by strcmp; an unknown name gives null, which the caller records as 0xA131.
const LigneItem* ChercheItem(const char* nom)
{
    for (const LigneItem& ligne : kItems)
        if (std::strcmp(ligne.nom, nom) == 0) return &ligne;
    return nullptr;
}

constexpr const char* kActive = "Active";
constexpr const char* kDesactive = "Desactive";

// Gives the record a copy of `texte` with its NUL; a failed copy is 0xA107.
void CopieTexte(NoltResultatItem& resultat, const std::string& texte)
{
    // One extra byte for the NUL, which also counts in `longueur`: "Active" gives 7.
    void* copie = std::malloc(texte.size() + 1);
    if (!copie) {
        // The rest of the record stays as calloc left it: null data and length 0.
        resultat.code = NOLT_ERR_ALLOCATION;
        return;
    }
    std::memcpy(copie, texte.c_str(), texte.size() + 1);
    resultat.donnees = copie;
    resultat.longueur = static_cast<std::uint32_t>(texte.size() + 1);
}

// An absent value leaves the record with code 0 and no data.
void CopieOptionnel(NoltResultatItem& resultat, const std::optional<std::string>& texte)
{
    if (texte) CopieTexte(resultat, *texte);
}

// The two calls that serve a pair of items each, made at most once per request.
class SourcesPartagees {
public:
    // The version texts of the system's smart-card service and driver library.
    // A version that could not be read gives its item the code of that version; a call
    // refused as a whole (layer not started, no system folder) gives both its code.
    void Versions(NoltResultatItem& resultat, bool pilote)
    {
        // Only the first of the two items makes the call; the second reuses the cached texts and
        // code.
        if (!versionsLues_) {
            versionsLues_ = true;
            codeVersions_ = InfoGestRessource(versionService_, versionPilote_);
        }
        const char* texte = pilote ? versionPilote_ : versionService_;
        // A readable version is handed out even when the call's code reports that the other
        // version failed.
        if (texte[0] != '\0') {
            CopieTexte(resultat, texte);
        } else if (codeVersions_ == NOLT_ERR_VERSION_SCARDSRV || codeVersions_ == NOLT_ERR_VERSION_SMCLIB) {
            resultat.code = pilote ? NOLT_ERR_VERSION_SMCLIB : NOLT_ERR_VERSION_SCARDSRV;
        } else {
            // A refusal of the whole call gives both items the same code.
            resultat.code = codeVersions_;
        }
    }

    // The PKCS#11 module's interface and library versions.
    void Crypto(NoltResultatItem& resultat, bool librairie)
    {
        if (!cryptoLu_) {
            cryptoLu_ = true;
            // Reads both texts at once into the 32-byte buffers; a failure gives both PKCS#11
            // items the same code.
            codeCrypto_ = CRYPTO_LireConfig(interface_, sizeof interface_, librairie_, sizeof librairie_);
        }
        if (codeCrypto_ != NOLT_OK) {
            resultat.code = codeCrypto_;
            return;
        }
        CopieTexte(resultat, librairie ? librairie_ : interface_);
    }

private:
    bool versionsLues_ = false;
    NOLT_ERROR codeVersions_ = NOLT_OK;
    // Sized as InfoGestRessource requires for each of its outputs.
    char versionService_[kTailleVersionFichier] = {};
    char versionPilote_[kTailleVersionFichier] = {};
    bool cryptoLu_ = false;
    NOLT_ERROR codeCrypto_ = NOLT_OK;
    char interface_[32] = {};
    char librairie_[32] = {};
};

void Remplir(NoltResultatItem& resultat, Item item, SourcesPartagees& sources)
{
    switch (item) {
    case Item::ActVirt: CopieTexte(resultat, CarteVirtuelleActive() ? kActive : kDesactive); break;
    case Item::ConfVirt: CopieOptionnel(resultat, g_carteVirtuelle.fichierConfiguration); break;
    case Item::ActTrace: CopieTexte(resultat, log4c_trace_is_active() ? kActive : kDesactive); break;
    case Item::ConfTrace: CopieOptionnel(resultat, g_nolt.repertoireTraces); break;
    case Item::VerScardsrv: sources.Versions(resultat, false); break;
    case Item::VerSmclib: sources.Versions(resultat, true); break;
    // Nothing is filled: the record keeps code 0, no data and length 0.
    case Item::VerPcsc: break;
    case Item::VerCharge: CopieOptionnel(resultat, g_nolt.nomLibPkcs11); break;
    case Item::IntCrypto: sources.Crypto(resultat, false); break;
    case Item::LibCrypto: sources.Crypto(resultat, true); break;
    case Item::Version: CopieTexte(resultat, kVersionNolt); break;
    }
}

// Bounded path building: false when the path does not fit.
bool Chemin(char* chemin, std::size_t taille, const std::string& dossier, const char* suite)
{
    // snprintf returns the length it needed, so n equal to or above `taille` means the path was
    // cut. For example, taille 320 with n 320 gives false.
    const int n = std::snprintf(chemin, taille, "%s%s", dossier.c_str(), suite);
    return n >= 0 && static_cast<std::size_t>(n) < taille;
}

} // namespace

NOLT_ERROR LireConfigNolt(const char* const* items, NoltResultatItem** resultats, int* handle)
{
    NoltEntree("[LireConfigNolt]");
    *resultats = nullptr;
    *handle = 0;
    // Counting stops at the first null pointer, so the list must be null-ended.
    std::size_t nombre = 0;
    while (items[nombre]) ++nombre;
    NOLT_ERROR code = NOLT_OK;
    // Both an empty list and one longer than 65535 give 0xA10A, with no block allocated and both
    // outputs left null and 0.
    if (nombre == 0) {
        code = NOLT_ERR_PARAM_LONGUEUR;
    } else if (nombre > 0xFFFF) {
        // The remaining counts are 16-bit: a longer list cannot be described.
        code = NOLT_ERR_PARAM_LONGUEUR;
    } else {
        // calloc zeroes every record, so a record not filled keeps code 0, no data and length 0.
        auto* bloc = static_cast<NoltResultatItem*>(std::calloc(nombre, sizeof(NoltResultatItem)));
        if (!bloc) {
            NoltDebug("erreur allocation m\xE9moire");
            code = NOLT_ERR_ALLOCATION;
        } else {
            NoltDebug("Allocation ressource Infos %d", static_cast<int>(nombre));
            // new_Handle gives 0 when it cannot register the block. The block is then freed here,
            // since no handle owns it.
            const int numero = new_Handle(bloc, kHandleItems);
            if (numero == 0) {
                std::free(bloc);
                code = NOLT_ERR_HANDLE;
            } else {
                SourcesPartagees sources;
                bool inconnu = false;
                for (std::size_t i = 0; i < nombre; ++i) {
                    NoltResultatItem& resultat = bloc[i];
                    // Counts down to 1: with 3 items, the records get 3, 2 and 1.
                    resultat.restant = static_cast<std::uint16_t>(nombre - i);
                    const LigneItem* ligne = ChercheItem(items[i]);
                    if (!ligne) {
                        // Only this record is marked, and the remaining items are still served.
                        resultat.code = NOLT_ERR_ITEM_INCONNU;
                        inconnu = true;
                        continue;
                    }
                    NoltDebug("Ex\xE9"
                              "cution demande %s : %s",
                              ligne->nom, ligne->description);
                    Remplir(resultat, ligne->item, sources);
                }
                *resultats = bloc;
                *handle = numero;
                // An unknown name fails the whole call only when it is the single item. With two
                // items and one unknown, 0 is returned and 0xA131 sits in that record.
                if (nombre == 1 && inconnu) code = NOLT_ERR_ITEM_INCONNU;
            }
        }
    }
    NoltSortie("[LireConfigNolt  code retour :0x%hx]", code);
    return code;
}

NOLT_ERROR InfoGestRessource(char* versionService, char* versionPilote)
{
    NoltEntree("[InfoGestRessource]");
    // Both texts are cleared first, so every early return leaves them empty.
    versionService[0] = '\0';
    versionPilote[0] = '\0';
    if (!g_nolt.initialise) {
        NoltDebug("NOLT non initialis\xE9");
        return NOLT_ERR_NON_INITIALISE;
    }
    const std::optional<std::string> windir = platform::GetEnvironment("windir");
    char service[kTailleVersionFichier + 64];
    char pilote[kTailleVersionFichier + 64];
    // A windir value no longer than kTailleVersionFichier leaves at least 64 bytes for the
    // suffixes appended below.
    if (!windir || windir->size() > kTailleVersionFichier ||
        !Chemin(service, sizeof service, *windir, "/system32/scardsvr.dll") ||
        !Chemin(pilote, sizeof pilote, *windir, "/system32/drivers/smclib.sys")) {
        NoltErreur("Erreur lors du decodage de GetEnvironmentVariable");
        return NOLT_ERR_INTERNE;
    }
    NOLT_ERROR code = NOLT_OK;
    // Each file is tried independently. `code` keeps the last failure, so when both fail the
    // result is 0xA020.
    if (recuperation_version(service, versionService) != NOLT_OK) {
        versionService[0] = '\0';
        code = NOLT_ERR_VERSION_SCARDSRV;
    }
    if (recuperation_version(pilote, versionPilote) != NOLT_OK) {
        versionPilote[0] = '\0';
        code = NOLT_ERR_VERSION_SMCLIB;
    }
    return code;
}

NOLT_ERROR recuperation_version(const char* chemin, char* version)
{
    NoltEntree("[recuperation_version du fichier %s]", chemin);
    // The text is emptied, and 0xA018 is returned whatever `chemin` names.
    version[0] = '\0';
    // Files on this system carry no version resource: the size of the version
    // information is always 0, as for a Windows file that has none.
    NoltErreur("Erreur GetFileVersionInfoSize, dwZero=%lu", 0UL);
    const NOLT_ERROR code = NOLT_ERR_VERSION_FICHIER;
    NoltSortie("[recuperation_version du fichier  code retour :0x%hx]", code);
    return code;
}

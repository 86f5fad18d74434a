// NOLT_LireConfig: the eleven items, unknown items, the record layout, the calls that
// serve two items made once, and the block freed with its handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cardservice/nolt/base/nolt_globals.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "tests/cardservice/nolt/api/nolt_api_fixture.h"
#include "tests/sim/pkcs11/pkcs11_fake.h"

namespace {

using cstest::Contains;
using noltapitest::NoltApiTest;

// One record in readable form.
struct Item {
    unsigned restant;
    unsigned code;
    bool donnees;
    std::string texte; // the data without its NUL (empty without data)
    unsigned longueur;
    bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Item& i)
{
    return os << "{" << i.restant << ", 0x" << std::hex << i.code << std::dec << ", "
              << (i.donnees ? "\"" + i.texte + "\"" : "no data") << ", " << i.longueur << "}";
}

Item Texte(unsigned restant, const std::string& texte)
{
    return {restant, 0, true, texte, static_cast<unsigned>(texte.size() + 1)};
}
Item SansDonnees(unsigned restant, unsigned code = 0)
{
    return {restant, code, false, "", 0};
}

class LireConfig : public NoltApiTest {
protected:
    explicit LireConfig(const std::string& settings = noltapitest::SansModule()) : NoltApiTest(settings) {}

    // Asks `noms` and gives back the call's code and the records; the handle stays
    // registered until Liberer.
    int Lire(std::vector<const char*> noms)
    {
        noms.push_back(nullptr);
        resultats_ = nullptr;
        handle_ = 0;
        const int code = NOLT_LireConfig(noms.data(), &resultats_, &handle_);
        items_.clear();
        if (resultats_) {
            const unsigned nombre = resultats_[0].restant;
            for (unsigned i = 0; i < nombre; ++i) {
                const NoltResultatItem& r = resultats_[i];
                Item item{r.restant, r.code, r.donnees != nullptr, "", r.longueur};
                if (r.donnees) {
                    const char* texte = static_cast<const char*>(r.donnees);
                    EXPECT_EQ(texte[r.longueur - 1], '\0') << "texts carry their NUL";
                    item.texte = texte;
                }
                items_.push_back(item);
            }
        }
        return code;
    }

    void Liberer()
    {
        if (handle_ != 0 && g_nolt.initialise) {
            EXPECT_EQ(NOLT_LibererRessource(handle_), 0);
        }
        handle_ = 0;
    }

    void TearDown() override
    {
        Liberer();
        NoltApiTest::TearDown();
    }

    NoltResultatItem* resultats_ = nullptr;
    int handle_ = 0;
    std::vector<Item> items_;
};

TEST_F(LireConfig, VersionDeLaCouche)
{
    Demarrer();
    traces_.Clear();
    EXPECT_EQ(Lire({"VERSION"}), 0);
    EXPECT_EQ(items_, std::vector<Item>{Texte(1, "5.04.02")});
    EXPECT_EQ(items_[0].longueur, 8u);
    EXPECT_NE(handle_, 0);
    const std::vector<std::string> lignes = Nolt();
    ASSERT_FALSE(lignes.empty());
    EXPECT_EQ(lignes.front(), "[API = NOLT_LireConfig] => IN");
    EXPECT_EQ(lignes.back(), "[API = NOLT_LireConfig  code retour : 0x0] <= OUT");
    EXPECT_TRUE(cstest::ContainsInOrder(lignes, {"[LireConfigNolt] => IN", "Allocation ressource Infos 1",
                                                 "Ex\xE9"
                                                 "cution demande VERSION : version de NOLT",
                                                 "[LireConfigNolt  code retour :0x0] <= OUT"}));
    Liberer();
    EXPECT_EQ(NoltNombreHandles(), 0);
}

// A single unknown item fails the call; among others it only marks its record.
TEST_F(LireConfig, ItemsInconnus)
{
    Demarrer();
    EXPECT_EQ(Lire({"INCONNU"}), 0xA131);
    EXPECT_EQ(items_, std::vector<Item>{SansDonnees(1, 0xA131)});
    Liberer();
    EXPECT_EQ(Lire({"version", "VERSION"}), 0) << "names are compared exactly";
    EXPECT_EQ(items_, (std::vector<Item>{SansDonnees(2, 0xA131), Texte(1, "5.04.02")}));
}

TEST_F(LireConfig, ListeVide)
{
    Demarrer();
    EXPECT_EQ(Lire({}), 0xA10A);
    EXPECT_EQ(resultats_, nullptr);
    EXPECT_EQ(handle_, 0);
}

// Every item on a started layer without a PKCS#11 module: the system file versions are
// unavailable, the module's items empty or failed.
TEST_F(LireConfig, TousLesItemsSansModule)
{
    Demarrer();
    traces_.Clear();
    EXPECT_EQ(Lire({"ACT_VIRT", "CONF_VIRT", "ACT_TRACE", "CONF_TRACE", "VER_SCARDSRV_VISTA", "VER_SMCLIB", "VER_PCSC",
                    "VER_CHARGE", "INT_CRYPTO", "LIB_CRYPTO", "VERSION"}),
              0);
    EXPECT_EQ(items_, (std::vector<Item>{Texte(11, "Desactive"), SansDonnees(10), Texte(9, "Active"),
                                         Texte(8, traces_.Directory()), SansDonnees(7, 0xA019), SansDonnees(6, 0xA020),
                                         SansDonnees(5), SansDonnees(4), SansDonnees(3, 0xA00E), SansDonnees(2, 0xA00E),
                                         Texte(1, "5.04.02")}));
    const std::vector<std::string> lignes = Nolt();
    EXPECT_EQ(std::count(lignes.begin(), lignes.end(), "[InfoGestRessource] => IN"), 1) << "asked once";
    EXPECT_EQ(std::count(lignes.begin(), lignes.end(), "[CRYPTO_LireConfig] => IN"), 1) << "asked once";
    EXPECT_TRUE(Contains(lignes, "Erreur GetFileVersionInfoSize, dwZero=0"));
}

// The virtual card items follow the mode.
TEST_F(LireConfig, ItemsDeLaCarteVirtuelle)
{
    EcrireCarteVirtuelleIni("[CONFIGURATION]\nFichierDeConfiguration=/opt/essai/carte.ini\n");
    Demarrer();
    EXPECT_EQ(Lire({"ACT_VIRT", "CONF_VIRT"}), 0);
    EXPECT_EQ(items_, (std::vector<Item>{Texte(2, "Active"), Texte(1, "/opt/essai/carte.ini")}));
}

// On a layer not started the items still answer; the system versions say so.
TEST_F(LireConfig, CoucheNonDemarree)
{
    traces_.Clear();
    EXPECT_EQ(Lire({"VERSION", "CONF_TRACE", "VER_SMCLIB"}), 0);
    EXPECT_EQ(items_, (std::vector<Item>{Texte(3, "5.04.02"), SansDonnees(2), SansDonnees(1, 0xA022)}));
    EXPECT_TRUE(Contains(Nolt(), "NOLT non initialis\xE9"));
    // The layer's end frees what the caller left.
    NOLT_Terminer();
    EXPECT_EQ(NoltNombreHandles(), 0);
    handle_ = 0;
}

// A system folder too long for a path is refused, never cut.
TEST_F(LireConfig, DossierSystemeTropLong)
{
    Demarrer();
    testsupport::ScopedEnv windir("windir", std::string(300, 'w'));
    EXPECT_EQ(Lire({"VER_SCARDSRV_VISTA", "VER_SMCLIB"}), 0);
    EXPECT_EQ(items_, (std::vector<Item>{SansDonnees(2, 0xA00E), SansDonnees(1, 0xA00E)}));
    EXPECT_TRUE(Contains(Nolt(), "Erreur lors du decodage de GetEnvironmentVariable"));
}

class LireConfigAvecModule : public LireConfig {
protected:
    LireConfigAvecModule() : LireConfig(noltapitest::AvecModule()) {}
};

// The module's name and its two versions, read with one call.
TEST_F(LireConfigAvecModule, ItemsDuModule)
{
    sim::pkcs11::SetVersions({2, 40}, {5, 3});
    Demarrer({{"initialisation cryptolib", ""}});
    sim::pkcs11::ClearCalls();
    EXPECT_EQ(Lire({"VER_CHARGE", "INT_CRYPTO", "LIB_CRYPTO"}), 0);
    EXPECT_EQ(items_, (std::vector<Item>{Texte(3, "libcps_pkcs11_sim.so"), Texte(2, "2.40"), Texte(1, "5.3")}));
    EXPECT_EQ(sim::pkcs11::CallCount("C_GetInfo"), 1u);
}

// Loaded but not started (no "initialisation cryptolib"): the name only.
TEST_F(LireConfigAvecModule, ModuleChargeNonInitialise)
{
    Demarrer();
    EXPECT_EQ(Lire({"VER_CHARGE", "LIB_CRYPTO"}), 0);
    EXPECT_EQ(items_, (std::vector<Item>{Texte(2, "libcps_pkcs11_sim.so"), SansDonnees(1, 0xA00E)}));
}

} // namespace

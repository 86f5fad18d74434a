// Reader candidates: couplers built from the manager's resource table (aliases, version
// gate, bounds), the CPS and Orvane card couplers, the PC/SC readers, and a missing
// manager leaving the PC/SC candidates intact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "cardservice/library/candidates/candidats.h"
#include "cardservice/library/candidates/coupleurs_torvex.h"
#include "cardservice/library/context/libkarvo_context.h"
#include "tests/cardservice/library/support/faux_nolt.h"
#include "tests/sim/torvex/torvex_fake.h"
#include "tests/support/temp_dir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace tvx = sim::torvex;

// Collects every line the context's trace relay receives, in order.
std::vector<std::string> lignes;
int Tracer(int, const char*, const char* ligne)
{
    lignes.emplace_back(ligne);
    return 0;
}

// Keeps only the reader names of the candidate pairs and drops their display texts.
std::vector<std::string> Noms(const ListeCandidats& liste)
{
    std::vector<std::string> noms;
    for (const auto& [nom, affichage] : liste) noms.push_back(nom);
    return noms;
}

// Each test gets a reset Torvex double, a freshly installed fake card layer and an empty trace
// list. It also gets a new context tracing into lignes, with settings pointing the manager library
// folder at the double.
class CandidatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tvx::Reset();
        libtest::Installer();
        lignes.clear();
        contexte_ = std::make_unique<LibKarvoContext>();
        contexte_->relaisTrace = Tracer;
        Reglages(TORVEX_DOUBLE_DIR);
    }
    void TearDown() override
    {
        // The couplers set up by InitResourceTorvex are released before the fakes are removed and
        // reset.
        clearResourceTorvex(contexte_.get());
        libtest::Desinstaller();
        tvx::Reset();
    }
    void Reglages(const std::string& dossier)
    {
        // Only the file's contents change. CORDALIS_SETTINGS already names it, so the new folder
        // applies at the next InitResourceTorvex.
        fichier_ = dossierReglages_.Write("settings.ini", "[torvex]\nLibraryDir=" + dossier + "\n");
    }
    void Ajouter(const char* alias, const char* nom, std::uint8_t canal = 1, std::uint8_t port = 3)
    {
        // Adds one row to the double's resource table. The channel defaults to 1 and the port to
        // 3.
        tvx::Resource r;
        r.alias = alias;
        r.name = nom;
        r.typeCanal = canal;
        r.portCom = port;
        tvx::AddResource(r);
    }
    std::vector<std::string> Coupleurs() const
    {
        std::vector<std::string> textes;
        // Gives one "name|aliases" text per coupler, in context order.
        for (int i = 0; i < contexte_->nbCoupleurs; ++i)
            textes.push_back(std::string(contexte_->coupleurs[i].NomRessource) + "|" + contexte_->coupleurs[i].alias);
        return textes;
    }

    std::unique_ptr<LibKarvoContext> contexte_;
    testsupport::TempDir dossierReglages_;
    // Members are initialised in declaration order. fichier_ needs dossierReglages_ and env_ needs
    // fichier_, so these three must stay in this order.
    std::string fichier_ = dossierReglages_.File("settings.ini");
    testsupport::ScopedEnv env_{"CORDALIS_SETTINGS", fichier_};
};

TEST_F(CandidatsTest, TheOtherRowsOfATerminalBecomeItsAliases)
{
    Ajouter("CPS1", "CPS1");
    Ajouter("R1", "CPS1");
    Ajouter("R2", "CPS1");
    Ajouter("ORV1", "ORV1");
    ASSERT_EQ(InitResourceTorvex(contexte_.get()), 0);
    // The four rows give two couplers. R1 and R2 carry the resource name CPS1 and become its
    // aliases, joined by a comma. ORV1 has no alias.
    EXPECT_THAT(Coupleurs(), ElementsAre("CPS1|R1,R2", "ORV1|"));
    EXPECT_THAT(lignes, ::testing::Contains("Coupleur Torvex CPS1, PortCom 3, typeCanal 1, pad 0, lad 0 ajoute"));
    EXPECT_THAT(lignes, ::testing::Contains("Nombre Coupleur Torvex ajoute = 2"));
    // The trace ends with the release of the manager, even when couplers were found.
    EXPECT_EQ(lignes.back(), "<== ACRESS_LibererTorvex (0000)");
}

TEST_F(CandidatsTest, OnlyManagerVersionsUpToThreeGiveCouplers)
{
    // "0300", "0200" and "03" each give the coupler. "0400", "1000" and "9999" give none.
    const std::pair<const char*, int> cas[] = {{"0300", 1}, {"0200", 1}, {"03", 1},
                                               {"0400", 0}, {"1000", 0}, {"9999", 0}};
    for (const auto& [version, attendus] : cas) {
        SCOPED_TRACE(version);
        tvx::Reset();
        Ajouter("CPS1", "CPS1");
        tvx::SetVersion(version);
        lignes.clear();
        ASSERT_EQ(InitResourceTorvex(contexte_.get()), 0);
        EXPECT_EQ(contexte_->nbCoupleurs, attendus);
        // The two lines differ in case, so the expected text follows the outcome exactly.
        EXPECT_THAT(lignes, ::testing::Contains(attendus ? "Version Torvex <= 03" : "Version TORVEX > 3"));
    }
}

TEST_F(CandidatsTest, AFailingManagerCallLeavesNoCouplerAndSucceeds)
{
    // Each manager entry point in turn is forced to return 3. Init still returns 0 with no
    // coupler, and the expected line shows where the load stopped.
    const std::pair<tvx::EntryPoint, const char*> cas[] = {
        {tvx::EntryPoint::LireVersion, "Lecture impossible de la version du TORVEX"},
        {tvx::EntryPoint::DonneNombreRessources, "Retour chargement TORVEX pDonneNombreRessources = 3"},
        {tvx::EntryPoint::DonneTableRessources, "Nombre Coupleur Torvex ajoute = 0"},
    };
    for (const auto& [entree, ligne] : cas) {
        SCOPED_TRACE(ligne);
        tvx::Reset();
        Ajouter("CPS1", "CPS1");
        tvx::ForceCodes(entree, {3});
        lignes.clear();
        EXPECT_EQ(InitResourceTorvex(contexte_.get()), 0);
        EXPECT_EQ(contexte_->nbCoupleurs, 0);
        EXPECT_THAT(lignes, ::testing::Contains(ligne));
    }
}

TEST_F(CandidatsTest, ANineCharacterNameAndFortyAliasesStayWithinTheirFields)
{
    // A raw row lets the name fill all nine bytes with no terminator.
    InfoRessourceTorvex ligne{};
    std::memcpy(ligne.NomAlias, "ABCDEFGHI", 9); // no terminator
    std::memcpy(ligne.NomRessource, "ABCDEFGHI", 9);
    ligne.typeCanal = 1;
    tvx::AddRawRow(ligne);
    // Forty aliases of eight characters plus 39 commas would need 359 characters. The alias field
    // stops at 255, and the first aliases stay in table order.
    for (int i = 0; i < 40; ++i) {
        InfoRessourceTorvex alias{};
        std::snprintf(alias.NomAlias, sizeof alias.NomAlias, "AL%06d", i);
        std::memcpy(alias.NomRessource, "ABCDEFGHI", 9);
        tvx::AddRawRow(alias);
    }
    ASSERT_EQ(InitResourceTorvex(contexte_.get()), 0);
    ASSERT_EQ(contexte_->nbCoupleurs, 1);
    // Only eight of the nine name characters are kept, giving "ABCDEFGH".
    EXPECT_STREQ(contexte_->coupleurs[0].NomRessource, "ABCDEFGH");
    const std::string alias = contexte_->coupleurs[0].alias;
    EXPECT_EQ(alias.size(), 255u);
    EXPECT_EQ(alias.substr(0, 18), "AL000000,AL000001,");
}

TEST_F(CandidatsTest, CpsCouplersNeedAPatternAndChannelOne)
{
    Ajouter("EP_CPS", "EP_CPS", 1); // two patterns, listed once
    Ajouter("cps2", "cps2", 2);     // channel 2
    Ajouter("LOG_MO", "LOG_MO", 1); // no CPS pattern
    ASSERT_EQ(InitResourceTorvex(contexte_.get()), 0);
    ListeCandidats liste;
    lignes.clear();
    // Only EP_CPS becomes a candidate. The trace lines show the TL count and the name lookup
    // around it.
    ASSERT_EQ(TorvexGetCpsRessources(contexte_.get(), liste), 0);
    EXPECT_THAT(Noms(liste), ElementsAre("EP_CPS"));
    EXPECT_THAT(lignes, ElementsAre("==> TorvexGetCpsRessources", "Verification du nombre de ressources TL",
                                    "2 ressource(s) TL trouvee(s)", "Recuperation du nom des ressouces",
                                    "<== TorvexGetCpsRessources (0000)"));
    EXPECT_TRUE(EstCoupleurCps(contexte_.get(), "EP_CPS"));
    EXPECT_TRUE(EstCoupleurCps(contexte_.get(), "CPS")); // "contains", as the reader names go
    EXPECT_FALSE(EstCoupleurCps(contexte_.get(), "cps2"));
    EXPECT_FALSE(EstCoupleurCps(contexte_.get(), "LOG_MO"));
    // With a null context no name counts as a CPS coupler.
    EXPECT_FALSE(EstCoupleurCps(nullptr, "EP_CPS"));
}

TEST_F(CandidatsTest, OrvaneCouplersAreThoseOfTheCpsPortUnlessTheCpsIsLeftOut)
{
    Ajouter("EP_CPS1", "EP_CPS1", 1, 3);
    Ajouter("EP_ORV1", "EP_ORV1", 2, 3);
    Ajouter("EP_ORV2", "EP_ORV2", 1, 4);
    ASSERT_EQ(InitResourceTorvex(contexte_.get()), 0);
    // The CPS reader EP_CPS1 sits on port 3. EP_ORV1, on port 3 with channel 2, is listed, while
    // EP_ORV2 on port 4 is left out.
    std::strcpy(contexte_->ressourceCps, "EP_CPS1");
    ListeCandidats liste;
    ASSERT_EQ(TorvexGetOrvaneRessources(contexte_.get(), liste), 0);
    EXPECT_THAT(Noms(liste), ElementsAre("EP_ORV1"));

    // With MASK_SANS_CPS the CPS port no longer filters, so every Orvane coupler is listed.
    contexte_->masque = MASK_SANS_CPS;
    liste.clear();
    ASSERT_EQ(TorvexGetOrvaneRessources(contexte_.get(), liste), 0);
    EXPECT_THAT(Noms(liste), ElementsAre("EP_ORV1", "EP_ORV2"));

    // Without the mask and with a CPS reader that is no coupler: no port, no candidate.
    contexte_->masque = 0;
    std::strcpy(contexte_->ressourceCps, "PCSC Reader 0");
    liste.clear();
    ASSERT_EQ(TorvexGetOrvaneRessources(contexte_.get(), liste), 0);
    EXPECT_THAT(liste, IsEmpty());
}

TEST_F(CandidatsTest, AMissingLibraryOrEntryPointGivesNoCouplerAndLeavesPcscCandidates)
{
    testsupport::TempDir dossier;
    // The information library lacks its entry points: the client library stands in for it.
    ASSERT_EQ(::symlink(TORVEX_DOUBLE_CLIENT_LIBRARY, dossier.File("libtvxclw32.so").c_str()), 0);
    ASSERT_EQ(::symlink(TORVEX_DOUBLE_CLIENT_LIBRARY, dossier.File("libtvxinw32.so").c_str()), 0);
    testsupport::TempDir vide;
    // The three folders are one whose libraries lack the entry points, an empty one and a relative
    // path. Each must give 0x8FFF, no coupler, and the exit line "(8FFF)".
    for (const std::string& chemin : {dossier.path(), vide.path(), std::string("relative/dir")}) {
        SCOPED_TRACE(chemin);
        Reglages(chemin);
        Ajouter("CPS1", "CPS1");
        libtest::S().lecteurs = {libtest::Lecteur("PCSC CPS", TYPE_CARTE_CPS)};
        lignes.clear();
        EXPECT_EQ(InitResourceTorvex(contexte_.get()), 0x8FFF);
        EXPECT_EQ(contexte_->nbCoupleurs, 0);
        EXPECT_THAT(lignes, ::testing::Contains("Impossible de charger le TORVEX"));
        EXPECT_THAT(lignes, ::testing::Contains("Etat chargement TORVEX result = 0x8FFF"));
        EXPECT_EQ(lignes.back(), "<== InitResourceTorvex (8FFF)");
        ListeCandidats liste;
        // PC/SC candidates are collected first. The Torvex call then adds nothing, so "PCSC CPS"
        // stays alone in the list.
        ASSERT_EQ(PcscGetCpsRessources(contexte_.get(), liste), 0);
        ASSERT_EQ(TorvexGetCpsRessources(contexte_.get(), liste), 0);
        EXPECT_THAT(Noms(liste), ElementsAre("PCSC CPS"));
    }
}

// A manager library another user could have written or swapped (its folder writable by
// others) is refused before it is loaded: no coupler, a WARN line naming the reason.
TEST_F(CandidatsTest, AManagerLibraryOthersCouldWriteGivesNoCoupler)
{
    testsupport::TempDir planted;
    const std::string dossier = planted.File("torvex");
    std::filesystem::copy(TORVEX_DOUBLE_DIR, dossier);
    // 0777 makes the copied folder writable by group and others. The refusal line names that
    // folder's full path.
    ASSERT_EQ(::chmod(dossier.c_str(), 0777), 0);
    Reglages(dossier);
    Ajouter("CPS1", "CPS1");
    EXPECT_EQ(InitResourceTorvex(contexte_.get()), 0x8FFF);
    EXPECT_EQ(contexte_->nbCoupleurs, 0);
    EXPECT_THAT(lignes, ::testing::Contains("Bibliotheque du TORVEX refusee : " + dossier +
                                            " est modifiable par le groupe ou par les autres utilisateurs"));
    EXPECT_THAT(lignes, ::testing::Contains("Impossible de charger le TORVEX"));
}

TEST_F(CandidatsTest, PcscCandidatesAreTheReadersOfTheirCardKind)
{
    // Four readers of three kinds. CPS candidates are L1 and L3, the Orvane candidate is L2, and
    // L4 belongs to neither.
    libtest::S().lecteurs = {libtest::Lecteur("L1", TYPE_CARTE_CPS), libtest::Lecteur("L2", TYPE_CARTE_ORVANE),
                             libtest::Lecteur("L3", TYPE_CARTE_CPS), libtest::Lecteur("L4", TYPE_CARTE_AUTRE)};
    ListeCandidats cps;
    ListeCandidats orvane;
    ASSERT_EQ(PcscGetCpsRessources(contexte_.get(), cps), 0);
    // The fake's list call must receive a capacity of 4, equal to the number of readers it
    // reports.
    EXPECT_EQ(libtest::S().capaciteRecue, 4);
    lignes.clear();
    ASSERT_EQ(PcscGetOrvaneRessources(contexte_.get(), orvane), 0);
    EXPECT_THAT(Noms(cps), ElementsAre("L1", "L3"));
    EXPECT_THAT(Noms(orvane), ElementsAre("L2"));
    // Only readers of the asked kind get a "Ressource Orvane trouvee" line.
    EXPECT_THAT(lignes, ElementsAre("==> PcscGetOrvaneRessources", "Verification du nombre de ressources PCSC",
                                    "4 ressource(s) trouvee(s)", "Recuperation du nom des ressouces",
                                    "Ressource Orvane trouvee: L2", "<== PcscGetOrvaneRessources (0000)"));
}

TEST_F(CandidatsTest, AFailedPcscCountGives256OnlyWhenItReportsReaders)
{
    // The list call fails with 0xA00E while reporting 3 readers. This gives 256, which the exit
    // line shows as hex "(0100)".
    libtest::S().codeListe = 0xA00E;
    libtest::S().nombreSiEchec = 3;
    ListeCandidats liste;
    lignes.clear();
    EXPECT_EQ(PcscGetCpsRessources(contexte_.get(), liste), 256);
    EXPECT_THAT(lignes, ElementsAre("==> PcscGetCpsRessources", "Verification du nombre de ressources PCSC",
                                    "<== PcscGetCpsRessources (0100)"));
    // One that reports no reader goes on as a search without PC/SC readers.
    libtest::S().nombreSiEchec = 0;
    lignes.clear();
    EXPECT_EQ(PcscGetCpsRessources(contexte_.get(), liste), 0);
    EXPECT_THAT(lignes, ElementsAre("==> PcscGetCpsRessources", "Verification du nombre de ressources PCSC",
                                    "0 ressource(s) PCSC trouvee(s)", "Recuperation du nom des ressouces",
                                    "<== PcscGetCpsRessources (0000)"));
    libtest::S().codeListe = 0xA021; // no PC/SC
    lignes.clear();
    // After 0xA021 the Orvane search goes on with zero readers and returns 0.
    EXPECT_EQ(PcscGetOrvaneRessources(contexte_.get(), liste), 0);
    EXPECT_THAT(lignes, ElementsAre("==> PcscGetOrvaneRessources", "Verification du nombre de ressources PCSC",
                                    "0 ressource(s) trouvee(s)", "Recuperation du nom des ressouces",
                                    "<== PcscGetOrvaneRessources (0000)"));
    EXPECT_THAT(liste, IsEmpty());
    // Each of these four functions returns 2 when given a null context.
    EXPECT_EQ(PcscGetCpsRessources(nullptr, liste), 2);
    EXPECT_EQ(TorvexGetCpsRessources(nullptr, liste), 2);
    EXPECT_EQ(TorvexGetOrvaneRessources(nullptr, liste), 2);
    EXPECT_EQ(InitResourceTorvex(nullptr), 2);
}

} // namespace

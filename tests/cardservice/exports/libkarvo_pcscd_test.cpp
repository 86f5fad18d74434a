// libKarvo.so over a real pcscd with the simulated-reader driver: two readers holding an
// Orvane card each, the choice call-back asked with both display texts, and the chosen
// reader kept.
#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardservice/exports/libkarvo.h"
#include "tests/sim/ifd/pcscd_harness.h"
#include "tests/sim/orvane1/zone_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using sim::ifd::PcscdEnvironment;
using ::testing::ElementsAre;

// Registering at static initialisation makes gtest run the environment's SetUp before the first
// test and its TearDown after the last.
const auto* const kPcscd = ::testing::AddGlobalTestEnvironment(new PcscdEnvironment);

// Each Orvane choice request is stored as the list of display texts it offered, in order.
std::vector<std::vector<std::string>> choixOrvane;
// The index the Orvane call-back returns. It is set before the selection runs.
int reponse = 0;

int Tracer(int, const char*, const char*)
{
    return 0;
}
int ChoisirCps(const char* const*, int)
{
    // Gives -1 for any CPS choice. The test starts with MASK_SANS_CPS and expects only an Orvane
    // choice.
    return -1;
}
int ChoisirOrvane(const char* const* textes, int nombre)
{
    // Records the offered texts and answers with the current value of reponse.
    choixOrvane.emplace_back(textes, textes + nombre);
    return reponse;
}

// A generation-1 card whose insured is `prenom` `nom` with the NIR `nir`.
std::string Carte(const std::string& nir, const std::string& prenom, const std::string& nom)
{
    // Both cards share every zone value except the NIR, the first name and the name. Those three
    // are all the display texts below tell apart.
    sim::OrvaneZones zones;
    zones.Card(51, {{"versionMapping", "1000"}})
        .Card(52, {{"signOp", "1010101010101010101010101010101010101010101010101010101"},
                   {"chiffreSignOp", "3"},
                   {"dateSignOp", "240115"}})
        .Card(53, {{"dateAdminCarte", "20991231"}, {"codeAdminCarte", "1"}, {"texteAdminCarte", "CARTE DE TEST"}})
        .Card(0, {{"nir", nir},
                  {"complementNir", "0"},
                  {"codeRegime", "01"},
                  {"chiffreFamille", "1"},
                  {"caisseGestionnaire", "751"},
                  {"centreGestionnaire", "0123"},
                  {"dateFamille", "240101"},
                  {"indicateursFamille", "100000000000000000000000000000000000000000000000000000000001"},
                  {"indicateurFamille61", "1"},
                  {"codeFamilleAlpha", "A"}})
        .Card(11, {{"codeAmof", "01"}, {"dateDebutAmof", "20240101"}, {"dateFinAmof", "20991231"}})
        .Beneficiary(0, {{"indicateur1", "1"},
                         {"indicateur2", "0"},
                         {"indicateursIdentite", "0000"},
                         {"dateNaissance", "19750512"},
                         {"rang", "1"},
                         {"qualite", "0"},
                         {"dateIdentite1", "240101"},
                         {"prenom", prenom},
                         {"nom", nom}});
    return sim::OrvaneImage("orvane1.card", zones);
}

template <typename Fn>
Fn Lier(void* module, const char* nom)
{
    // Looks an export up by name in the loaded module. It casts the export to the type the header
    // declares, taken with decltype.
    return reinterpret_cast<Fn>(dlsym(module, nom));
}

TEST(SelectionPcscd, TheClientChoosesBetweenTwoOrvaneReadersAndTheChoiceIsKept)
{
    auto& harness = PcscdEnvironment::Harness();
    // Clearing the readers first means cards left by earlier tests cannot count.
    harness.ResetReaders();
    testsupport::TempDir dossier;
    // The settings leave the Torvex library folder empty and point the PKCS#11 module at a file
    // that is never written.
    testsupport::ScopedEnv reglages("CORDALIS_SETTINGS",
                                    dossier.Write("settings.ini", "[torvex]\nLibraryDir=\n[nolt]\npkcs11_module=" +
                                                                      dossier.File("absent.so") + "\n"));
    testsupport::ScopedEnv donnees("LOCALAPPDATA", dossier.path());
    // Reader 0 holds MARTIN and reader 1 holds DURAND. Both waits make sure the card is seen
    // present before Init.
    harness.Reader(0).control.InsertCard(dossier.Write("a.card", Carte("1750575123456", "PIERRE", "MARTIN")));
    harness.Reader(1).control.InsertCard(dossier.Write("b.card", Carte("2800175000111", "JEANNE", "DURAND")));
    ASSERT_TRUE(harness.WaitForCard(0, true));
    ASSERT_TRUE(harness.WaitForCard(1, true));

    // Never unloaded, as a program keeps it: the layers below keep process-wide state.
    void* module = dlopen(KARVO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto init = Lier<decltype(&LIBKARVO_Init)>(module, "LIBKARVO_Init");
    const auto terminer = Lier<decltype(&LIBKARVO_Terminer)>(module, "LIBKARVO_Terminer");
    const auto selection = Lier<decltype(&LIBKARVO_SelectCpsEtOrvane)>(module, "LIBKARVO_SelectCpsEtOrvane");
    const auto ressource =
        Lier<decltype(&LIBKARVO_GetSelectedOrvaneRessource)>(module, "LIBKARVO_GetSelectedOrvaneRessource");
    const auto nir = Lier<decltype(&LIBKARVO_GetSelectedOrvaneNir)>(module, "LIBKARVO_GetSelectedOrvaneNir");

    LibKarvoContext* contexte = nullptr;
    // Init still returns 0 with the module file missing.
    ASSERT_EQ(init(&contexte, MASK_SANS_CPS, ChoisirCps, ChoisirOrvane, Tracer, nullptr), 0);
    // 1 picks the second offered text, which belongs to reader 1.
    reponse = 1;
    EXPECT_EQ(selection(contexte), 0);
    ASSERT_EQ(choixOrvane.size(), 1u);
    // Each text is the reader's PC/SC name, the NIR and "NAME FIRSTNAME", joined by semicolons, in
    // reader order.
    EXPECT_THAT(choixOrvane[0], ElementsAre(harness.Reader(0).pcscName + ";1750575123456;MARTIN PIERRE",
                                            harness.Reader(1).pcscName + ";2800175000111;DURAND JEANNE"));
    const char* garde = nullptr;
    ASSERT_EQ(ressource(contexte, &garde), 0);
    // The kept resource is reader 1, the one the call-back chose.
    EXPECT_EQ(std::string(garde), harness.Reader(1).pcscName);
    const char* numero = nullptr;
    ASSERT_EQ(nir(contexte, &numero), 0);
    EXPECT_STREQ(numero, "2800175000111");

    // The kept reader's card pulled: its check fails and the name stays kept.
    harness.Reader(1).control.RemoveCard();
    ASSERT_TRUE(harness.WaitForCard(1, false));
    // 258 has the text "aucune Orvane detectee". The resource getter still returns the kept
    // reader's name.
    EXPECT_EQ(nir(contexte, &numero), 258);
    ASSERT_EQ(ressource(contexte, &garde), 0);
    EXPECT_EQ(std::string(garde), harness.Reader(1).pcscName);

    EXPECT_EQ(terminer(&contexte), 0);
    // The readers are cleared again so the next test starts with none.
    harness.ResetReaders();
}

} // namespace

// The token exports of libKarvo.so end to end: simulated CPS and Orvane cards in
// simulated readers behind a real pcscd, the client's calls through the public header,
// and every token opened by the reference decoder and compared with the card images.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/cardservice/exports/karvo_client.h"
#include "tests/sim/ifd/pcsc_client.h"
#include "tests/sim/ifd/pcscd_harness.h"
#include "tests/sim/orvane1/zone_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using karvotest::CmacHex;
using karvotest::LeClient;
using karvotest::Octets;
using karvotest::Valeur;
using sim::ifd::PcscdEnvironment;
using sim::ifd::PcscdHarness;

// Registers the pcscd environment once, during static initialisation. gtest takes the pointer and
// sets the environment up before any test, and every JetonPcscd fixture shares its harness.
const auto* const kPcscd = ::testing::AddGlobalTestEnvironment(new PcscdEnvironment);

// The challenge passed to LIBKARVO_Jeton. Its hex bytes are also the message the expected
// certificat is computed over.
constexpr char kAlea[] = "00112233445566778899AABBCCDDEEFF";
// The symmetric keys of orvane2-r.card.
const std::vector<std::uint8_t> kCleSigAmo = Octets("00112233445566778899AABBCCDDEEFF");
// Second mother key of the card. The test that strips the [key SIGAMO2] section expects kCleSigAmo
// instead.
const std::vector<std::uint8_t> kCleSigAmo2 = Octets("0F1E2D3C4B5A69788796A5B4C3D2E1F0");

// Reads a fixture from CARDSIM_FIXTURE_DIR. A missing file yields an empty string, not an error,
// so the failure shows up later, at insertion or in the token.
std::string Fixture(const std::string& nom)
{
    std::ifstream fichier(std::string(CARDSIM_FIXTURE_DIR) + "/" + nom);
    std::stringstream texte;
    texte << fichier.rdbuf();
    return texte.str();
}

// A card image without one of its sections (its header line up to the next section).
std::string SansSection(std::string image, const std::string& entete)
{
    const std::size_t debut = image.find(entete);
    if (debut == std::string::npos) return image;
    // The section runs up to the next line that starts with '['. The erase takes in that newline
    // but keeps the '['. Example: in "A\n[k]\nx\n[n]" with header "[k]", debut is 2 and fin is 7,
    // so 6 characters go and "A\n[n]" remains. In the last section, the erase runs to the end.
    const std::size_t fin = image.find("\n[", debut + entete.size());
    image.erase(debut, fin == std::string::npos ? std::string::npos : fin + 1 - debut);
    return image;
}

// Counts the entries of /proc/self/fd. The iterator's own descriptor is in every count, so counts
// taken before and after stay comparable.
std::size_t Descripteurs()
{
    std::size_t nombre = 0;
    for ([[maybe_unused]] const auto& entree : std::filesystem::directory_iterator("/proc/self/fd")) ++nombre;
    return nombre;
}

// Resident set size in KiB, taken from the VmRSS line (stol skips the spaces and stops at the
// unit), or -1 if the line is absent.
long RssKo()
{
    std::ifstream statut("/proc/self/status");
    std::string ligne;
    while (std::getline(statut, ligne))
        if (ligne.rfind("VmRSS:", 0) == 0) return std::stol(ligne.substr(6));
    return -1;
}

class JetonPcscd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty TOKEN_PRIVATE_KEY leaves no key to open tokens with, so each test is skipped
        // rather than failed.
        if (std::string(TOKEN_PRIVATE_KEY).empty()) GTEST_SKIP() << "built with an outside token key";
        cle_ = token_decoder::LoadPrivateKey(TOKEN_PRIVATE_KEY);
        ASSERT_TRUE(cle_);
        // Empties every simulated reader, so no card from an earlier test remains before the
        // context starts.
        harness.ResetReaders();
        ASSERT_EQ(karvotest::Demarrer(&contexte_), 0);
    }
    void TearDown() override
    {
        // A context left null by a failed start is not ended. A started one must end with 0.
        if (contexte_ != nullptr) {
            EXPECT_EQ(LIBKARVO_Terminer(&contexte_), 0);
        }
    }

    void Inserer(std::size_t lecteur, const std::string& image)
    {
        // Each image is written to a new numbered file, so inserting the same image twice never
        // reuses a name. The call then waits until pcscd reports the card.
        harness.Reader(lecteur).control.InsertCard(cartes_.Write("carte" + std::to_string(numero_++) + ".card", image));
        ASSERT_TRUE(harness.WaitForCard(lecteur, true));
    }
    void Retirer(std::size_t lecteur)
    {
        harness.Reader(lecteur).control.RemoveCard();
        ASSERT_TRUE(harness.WaitForCard(lecteur, false));
    }

    // Opens a token with the test's private key. A null token or a failed decode records a failure
    // and returns a default Token, so the caller's checks fail without dereferencing anything.
    token_decoder::Token Ouvrir(const char* jeton)
    {
        if (jeton == nullptr) {
            ADD_FAILURE() << "no token";
            return {};
        }
        token_decoder::Result resultat = token_decoder::Decode(jeton, cle_.get());
        EXPECT_TRUE(resultat.ok) << resultat.error;
        return resultat.token;
    }
    // Runs the whole export with the given challenge and opens the result in one step.
    token_decoder::Token Jeton(const char* alea = kAlea)
    {
        const char* jeton = nullptr;
        EXPECT_EQ(LIBKARVO_Jeton(contexte_, alea, &jeton), 0);
        return Ouvrir(jeton);
    }

    PcscdHarness& harness = PcscdEnvironment::Harness();
    testsupport::TempDir reglages_;
    testsupport::TempDir cartes_;
    // Declared after reglages_, so that directory exists when Write runs. The settings give an
    // empty LibraryDir and the simulator's roots file.
    testsupport::ScopedEnv settings_{"CORDALIS_SETTINGS",
                                     reglages_.Write("settings.ini",
                                                     "[torvex]\nLibraryDir=\n[brimsel]\nroots_file=" CARDSIM_PKI_DIR
                                                     "/roots.txt\n")};
    token_decoder::PrivateKey cle_;
    LibKarvoContext* contexte_ = nullptr;
    int numero_ = 0;
};

// Fields of orvane2-r.card checked by every test that reads that card. Birth dates come back
// padded with four zeros.
void AttenduOrvane2R(const token_decoder::Token& t)
{
    EXPECT_EQ(Valeur(t, "infos_assure", "nir"), "1800169123456");
    EXPECT_EQ(Valeur(t, "infos_assure", "codeRegime"), "01");
    EXPECT_EQ(Valeur(t, "infos_assure", "caisseGestionnaire"), "691");
    EXPECT_EQ(Valeur(t, "infos_assure", "centreGestionnaire"), "0456");
    EXPECT_EQ(Valeur(t, "infos_assure", "noSerie"), "00001020304050607080");
    ASSERT_EQ(t.Count("infos_beneficiaire"), 2u);
    EXPECT_EQ(Valeur(t, "infos_beneficiaire", "prenom", 0), "SOPHIE");
    EXPECT_EQ(Valeur(t, "infos_beneficiaire", "nom", 0), "LEFEBVRE");
    EXPECT_EQ(Valeur(t, "infos_beneficiaire", "dateNaissance", 0), "198001230000");
    EXPECT_EQ(Valeur(t, "infos_beneficiaire", "dateNaissance", 1), "201506300000");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "typeMasque"), "0D");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "nature"), "R");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "typeCarteOrvane"), "2");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "numEncarteur"), "0310");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "noSerieInterne"), "076F5BE8");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "modeUseSecure"), "2");
}

// A CPS and a generation-2 card of the same nature: the generation-2 key's cryptogram
// over the challenge, as the card's key computes it.
TEST_F(JetonPcscd, CpsAndGenerationTwoCardWithTheSecondMotherKey)
{
    Inserer(0, Fixture("cps-r.card"));
    Inserer(1, Fixture("orvane2-r.card"));
    const token_decoder::Token t = Jeton();
    EXPECT_EQ(Valeur(t, "infos_ps", "idPS"), "10001234567");
    EXPECT_EQ(Valeur(t, "infos_ps", "typeIdPS"), "8");
    AttenduOrvane2R(t);
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "nomCleMere"), "CLEMERE-TEST-2");
    // Compared with a CMAC over the challenge bytes under the second key, with 16 as the length
    // argument. The first-key case uses 8.
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "certificat"), CmacHex(kCleSigAmo2, Octets(kAlea), 16));
}

TEST_F(JetonPcscd, GenerationTwoCardWithTheFirstMotherKeyOnly)
{
    Inserer(0, Fixture("cps-r.card"));
    // Without the SIGAMO2 section only the first mother key is left, which changes both nomCleMere
    // and the certificat.
    Inserer(1, SansSection(Fixture("orvane2-r.card"), "[key SIGAMO2]"));
    const token_decoder::Token t = Jeton();
    AttenduOrvane2R(t);
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "nomCleMere"), "CLEMERE-TEST-1");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "certificat"), CmacHex(kCleSigAmo, Octets(kAlea), 8));
}

// Generation 1, with the apostrophe of D'ARTAGNAN and the hyphen of MARTIN-DUVAL.
TEST_F(JetonPcscd, GenerationOneCard)
{
    Inserer(0, Fixture("cps-r.card"));
    Inserer(1, Fixture("orvane1.card"));
    const token_decoder::Token t = Jeton();
    EXPECT_EQ(Valeur(t, "infos_ps", "idPS"), "10001234567");
    EXPECT_EQ(Valeur(t, "infos_assure", "nir"), "1750575123456");
    EXPECT_EQ(Valeur(t, "infos_assure", "noSerie"), "00000000000042066496");
    ASSERT_EQ(t.Count("infos_beneficiaire"), 3u);
    EXPECT_EQ(Valeur(t, "infos_beneficiaire", "prenom", 0), "PIERRE");
    EXPECT_EQ(Valeur(t, "infos_beneficiaire", "nomPatronymique", 0), "MARTIN");
    EXPECT_EQ(Valeur(t, "infos_beneficiaire", "nom", 1), "D'ARTAGNAN");
    EXPECT_EQ(Valeur(t, "infos_beneficiaire", "nom", 2), "MARTIN-DUVAL");
    // Reads nirCertifie through Find and Attribute, comparing an empty string when the attribute
    // is absent so that case fails the check.
    EXPECT_EQ(t.Find("infos_beneficiaire", 2)->Attribute("nirCertifie") != nullptr
                  ? *t.Find("infos_beneficiaire", 2)->Attribute("nirCertifie")
                  : "",
              "2120975123789");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "typeCarteOrvane"), "1");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "numApplication"), "3F85");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "numEncarteur"), "0310");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "noSerieInterne"), "0001E240");
    // A generation-1 card has no mother key name, yet its certificat is still 16 characters.
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "nomCleMere"), "<absent>");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "certificat").size(), 16u);
}

// Without the CPS: no CPS in any reader, no professional blocks.
TEST_F(JetonPcscd, MaskWithoutCps)
{
    Inserer(0, Fixture("orvane2-r.card"));
    // The mask is set on the context already started, and the next token then leaves out the
    // professional blocks.
    ASSERT_EQ(LIBKARVO_SetMaskProperty(contexte_, MASK_SANS_CPS), 0);
    const token_decoder::Token t = Jeton();
    EXPECT_EQ(t.Find("infos_ps"), nullptr);
    EXPECT_EQ(t.Find("infos_activite"), nullptr);
    AttenduOrvane2R(t);
}

TEST_F(JetonPcscd, ReducedToken)
{
    Inserer(0, Fixture("cps-r.card"));
    Inserer(1, Fixture("orvane2-r.card"));
    // Starts as a non-null sentinel, so the check proves the call wrote the pointer.
    const char* jeton = reinterpret_cast<const char*>(1);
    ASSERT_EQ(LIBKARVO_JetonReduit(contexte_, &jeton), 0);
    const token_decoder::Token t = Ouvrir(jeton);
    EXPECT_TRUE(t.reduced);
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "numEncarteur"), "0310");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "noSerieInterne"), "076F5BE8");
    // The CPS is not chosen for the reduced token.
    EXPECT_TRUE(LeClient().choixCps.empty());
}

TEST_F(JetonPcscd, NineteenBeneficiaries)
{
    sim::OrvaneZones zones;
    // Builds a generation-1 image zone by zone from the orvane1.card base instead of using a fixed
    // fixture.
    zones.Card(51, {{"versionMapping", "1000"}})
        .Card(52, {{"signOp", std::string(55, '0')}, {"chiffreSignOp", "3"}, {"dateSignOp", "240115"}})
        .Card(53, {{"dateAdminCarte", "20991231"}, {"codeAdminCarte", "1"}, {"texteAdminCarte", "CARTE"}})
        .Card(0, {{"nir", "1750575123456"},
                  {"complementNir", "0"},
                  {"codeRegime", "01"},
                  {"chiffreFamille", "1"},
                  {"caisseGestionnaire", "751"},
                  {"centreGestionnaire", "0123"},
                  {"dateFamille", "240101"}});
    // Twenty beneficiary zones, k from 0 to 19, named NUMERO A to NUMERO T. Only k 0 has qualite
    // 0.
    for (int k = 0; k < 20; ++k)
        zones.Beneficiary(k, {{"indicateur1", "1"},
                              {"indicateur2", "0"},
                              {"indicateursIdentite", "0000"},
                              {"dateNaissance", "20100101"},
                              {"rang", "1"},
                              {"qualite", k == 0 ? "0" : "6"},
                              {"dateIdentite1", "240101"},
                              {"prenom", "ENFANT"},
                              {"nom", "NUMERO " + std::string(1, static_cast<char>('A' + k))}});
    Inserer(0, Fixture("cps-r.card"));
    Inserer(1, sim::OrvaneImage("orvane1.card", zones));
    const token_decoder::Token t = Jeton();
    // The token holds 19 of the 20, ending with NUMERO S at index 18, so the zone written at k 19
    // is not in it.
    ASSERT_EQ(t.Count("infos_beneficiaire"), 19u);
    EXPECT_EQ(Valeur(t, "infos_beneficiaire", "nom", 18), "NUMERO S");
}

// The CPS pulled after the readers were chosen: the token fails with the CPS's code,
// and once it is back the next request works.
TEST_F(JetonPcscd, CpsPulledBetweenSelectionAndToken)
{
    Inserer(0, Fixture("cps-r.card"));
    Inserer(1, Fixture("orvane2-r.card"));
    // The readers are chosen first, so the removal happens after selection and before the token.
    ASSERT_EQ(LIBKARVO_SelectCpsEtOrvane(contexte_), 0);
    Retirer(0);
    const char* jeton = reinterpret_cast<const char*>(1);
    // The token fails with 257 and the output pointer is cleared from its sentinel.
    EXPECT_EQ(LIBKARVO_Jeton(contexte_, kAlea, &jeton), 257);
    EXPECT_EQ(jeton, nullptr);
    Inserer(0, Fixture("cps-r.card"));
    // After reinsertion the next token succeeds without a new selection call.
    AttenduOrvane2R(Jeton());
}

// Two readers with an Orvane card each: the client's choice decides whose token it is.
TEST_F(JetonPcscd, TwoOrvaneCardsTheChoiceDecides)
{
    Inserer(0, Fixture("cps-r.card"));
    Inserer(1, Fixture("orvane1.card"));
    Inserer(2, Fixture("orvane2-r.card"));
    const std::string lecteur2 = harness.Reader(2).pcscName;
    // Picks the candidate whose text starts with reader 2's PC/SC name, or -1 if none does.
    LeClient().choisirOrvane = [&](const std::vector<std::string>& candidats) {
        for (std::size_t i = 0; i < candidats.size(); ++i)
            if (candidats[i].rfind(lecteur2, 0) == 0) return static_cast<int>(i);
        return -1;
    };
    token_decoder::Token t = Jeton();
    ASSERT_EQ(LeClient().choixOrvane.size(), 1u);
    // A single choice was offered, listing the two Orvane cards, and the nir shows that
    // orvane2-r.card was used.
    EXPECT_EQ(LeClient().choixOrvane[0].size(), 2u);
    EXPECT_EQ(Valeur(t, "infos_assure", "nir"), "1800169123456");

    const std::string lecteur1 = harness.Reader(1).pcscName;
    LeClient().choisirOrvane = [&](const std::vector<std::string>& candidats) {
        for (std::size_t i = 0; i < candidats.size(); ++i)
            if (candidats[i].rfind(lecteur1, 0) == 0) return static_cast<int>(i);
        return -1;
    };
    // A new selection consults the changed chooser, so the next token comes from orvane1.card in
    // reader 1.
    ASSERT_EQ(LIBKARVO_SelectCpsEtOrvane(contexte_), 0);
    t = Jeton();
    EXPECT_EQ(Valeur(t, "infos_assure", "nir"), "1750575123456");
}

TEST_F(JetonPcscd, NaturesDifferAfterBothCardsWereRead)
{
    Inserer(0, Fixture("cps-t.card"));
    Inserer(1, Fixture("orvane2-r.card"));
    const char* jeton = reinterpret_cast<const char*>(1);
    // A CPS of nature T with a card of nature R: the token fails with 264 and no token is
    // returned.
    EXPECT_EQ(LIBKARVO_Jeton(contexte_, kAlea, &jeton), 264);
    EXPECT_EQ(jeton, nullptr);
}

// Tokens in a row on one context: every one succeeds and opens (a handle left open would
// make the next card read fail), and neither file descriptors nor memory grow. The plain
// build makes 1,000; a sanitizer build a few dozen (its quarantine makes memory figures
// meaningless, its leak check runs at the end). The figures go to the test's output.
TEST_F(JetonPcscd, ManyTokensInARowOnOneContext)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kNombre = 40;
    constexpr bool kMesurerMemoire = false;
#else
    constexpr int kNombre = 1000;
    constexpr bool kMesurerMemoire = true;
#endif
    Inserer(0, Fixture("cps-r.card"));
    Inserer(1, Fixture("orvane2-r.card"));
    // Warm-up tokens run before the baseline, so first-use allocations do not count as growth.
    // Trace lines are cleared each time so they do not grow memory either.
    for (int i = 0; i < 20; ++i) { // warm-up: caches, allocator pools
        Jeton();
        LeClient().lignes.clear();
    }
    const std::size_t fdAvant = Descripteurs();
    const long rssAvant = RssKo();

    const auto debut = std::chrono::steady_clock::now();
    int reussis = 0;
    for (int i = 0; i < kNombre; ++i) {
        const char* jeton = nullptr;
        // A token counts only if the call returns 0, the pointer is non-null and the token
        // decodes.
        if (LIBKARVO_Jeton(contexte_, kAlea, &jeton) == 0 && jeton != nullptr &&
            token_decoder::Decode(jeton, cle_.get()).ok)
            ++reussis;
        LeClient().lignes.clear();
    }
    const double parJetonMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count() / kNombre;
    EXPECT_EQ(reussis, kNombre);
    // Exact equality, so even one descriptor left open across the loop fails the check.
    EXPECT_EQ(Descripteurs(), fdAvant);
    const long croissanceKo = RssKo() - rssAvant;
    if (kMesurerMemoire) {
        // Less than 1 MiB of growth over the run. Leaking 1 KiB per token over 1,000 tokens would
        // already fail.
        EXPECT_LT(croissanceKo, 1024) << "RSS grew by " << croissanceKo << " KiB";
    }

    // What one token costs the simulated cards: its exchanges, and the time as many raw
    // exchanges take through pcscd.
    harness.Reader(0).control.ClearApduLog();
    harness.Reader(1).control.ClearApduLog();
    Jeton();
    // Both readers' exchange logs are summed and halved to give the per-token exchange figure.
    const std::size_t echanges =
        (harness.Reader(0).control.Exchanges().size() + harness.Reader(1).control.Exchanges().size()) / 2;
    double apduMs = 0;
    {
        // A separate raw PC/SC client opens reader 1 in shared mode, so the timing goes through
        // the same pcscd as the library.
        sim::ifd::PcscContext pcsc;
        ASSERT_EQ(pcsc.Result(), 0u);
        sim::ifd::PcscCard carte(pcsc, harness.Reader(1).pcscName, SCARD_SHARE_SHARED,
                                 SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1);
        ASSERT_EQ(carte.Result(), 0u);
        const sim::Bytes getData = {0x00, 0xCA, 0x02, 0x5A, 0x08};
        constexpr int kMesures = 200;
        const auto t0 = std::chrono::steady_clock::now();
        // The same fixed command is sent 200 times, and each send must come back with result 0.
        for (int i = 0; i < kMesures; ++i) {
            std::uint32_t rv = 0;
            carte.Transmit(getData, rv);
            ASSERT_EQ(rv, 0u);
        }
        apduMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / kMesures;
    }
    // apduMs times the exchange count estimates how much of a token's time is spent in transport
    // through pcscd.
    std::printf("[ figures  ] %d tokens: %.2f ms per token; %zu card exchanges per token, %.3f ms each through "
                "pcscd (%.2f ms per token); file descriptors %zu -> %zu; RSS %ld -> %ld KiB\n",
                kNombre, parJetonMs, echanges, apduMs, apduMs * static_cast<double>(echanges), fdAvant, Descripteurs(),
                rssAvant, RssKo());
    // Stores the figures in gtest's recorded output as well as in the printed line.
    RecordProperty("ms_per_token", std::to_string(parJetonMs));
    RecordProperty("exchanges_per_token", std::to_string(echanges));
}

} // namespace

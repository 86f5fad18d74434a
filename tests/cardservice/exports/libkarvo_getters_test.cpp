// The getters: versions (read once, handles freed), the kept CPS holder and NIR, the
// certificate, the trace restart and the two code conversions.
#include "tests/cardservice/exports/exports_fixture.h"

#include <gmock/gmock.h>

#include "cardservice/library/context/libkarvo_code_tables.h"
#include "trace/category.h"

namespace exportstest {
namespace {

using ::testing::ElementsAre;

using GettersTest = ExportsTest;

// GetLibkarvoVersion zero-pads every number of the version to two digits. The test expects exactly
// one entry line and one exit line for the call. The exit line carries the return code as four hex
// digits, here "(0000)".
TEST_F(GettersTest, TheLibraryVersionIsShownWithTwoDigitsPerNumber)
{
    Demarrer();
    const char* version = nullptr;
    ASSERT_EQ(LIBKARVO_GetLibkarvoVersion(contexte_, &version), 0);
    EXPECT_STREQ(version, "02.07.02");
    EXPECT_THAT(TextesTraces(),
                ElementsAre("==> LIBKARVO_GetLibkarvoVersion", "<== LIBKARVO_GetLibkarvoVersion (0000)"));
}

TEST_F(GettersTest, TheLayerVersionsAreReadOnceAndTheirHandlesFreed)
{
    // The fake configuration answers the "VERSION" item for the layer version and the "LIB_CRYPTO"
    // item for the PKCS#11 version.
    libtest::S().config = {{"VERSION", "5.04.02"}, {"LIB_CRYPTO", "2.10"}};
    Demarrer();
    const char* version = nullptr;
    ASSERT_EQ(LIBKARVO_GetNoltVersion(contexte_, &version), 0);
    EXPECT_STREQ(version, "5.04.02");
    // This second GetNoltVersion call must be served from the context, not from a new
    // configuration read.
    ASSERT_EQ(LIBKARVO_GetNoltVersion(contexte_, &version), 0);
    ASSERT_EQ(LIBKARVO_GetPkcs11Version(contexte_, &version), 0);
    EXPECT_STREQ(version, "2.10");
    // There are three getter calls but only two configuration reads, one per item, so the repeated
    // layer version was not read again.
    EXPECT_EQ(libtest::S().appelsConfig, 2);
    // Every handle opened for a configuration read must be released again, so the count of open
    // handles is back at zero.
    EXPECT_EQ(libtest::S().handlesOuverts, 0);
}

TEST_F(GettersTest, AVersionTheLayerCannotGiveIsAFailureAndIsNotCached)
{
    // Each case has a label for the failure message, a script that sets up the fake configuration
    // to fail in one way, and the library code the getter must return.
    struct Cas {
        const char* nom;
        std::function<void()> script;
        int attendu;
    };
    // A failing call or a failing item with 0xA013 gives 6. An unknown item, no result, an empty
    // value or no value at all each give 1.
    const std::vector<Cas> cas = {
        {"call fails (no module)", [] { libtest::S().codeConfig = 0xA013; }, 6},
        {"item error", [] { libtest::S().codesConfig["LIB_CRYPTO"] = 0xA013; }, 6},
        {"unknown item", [] { libtest::S().codesConfig["LIB_CRYPTO"] = 0xA131; }, 1},
        {"no result", [] { libtest::S().configSansResultat = true; }, 1},
        {"empty value", [] { libtest::S().config["LIB_CRYPTO"] = ""; }, 1},
        {"no value", [] {}, 1},
    };
    Demarrer();
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // Only the fake's failure switches are reset each round, while the context is kept. A
        // failure cached by an earlier case would therefore show up in a later one.
        libtest::S().config.clear();
        libtest::S().codesConfig.clear();
        libtest::S().codeConfig = 0;
        libtest::S().configSansResultat = false;
        c.script();
        // The pointer starts non-null, so the check below proves the getter writes nullptr on
        // failure instead of leaving the old value in place.
        const char* version = "avant";
        EXPECT_EQ(LIBKARVO_GetPkcs11Version(contexte_, &version), c.attendu);
        EXPECT_EQ(version, nullptr);
        EXPECT_EQ(libtest::S().handlesOuverts, 0);
    }
    // After six failed reads the value finally exists. Getting "2.10" proves that none of the
    // failures was kept in the context.
    libtest::S().config["LIB_CRYPTO"] = "2.10";
    libtest::S().codesConfig.clear();
    const char* version = nullptr;
    EXPECT_EQ(LIBKARVO_GetPkcs11Version(contexte_, &version), 0);
    EXPECT_STREQ(version, "2.10");
}

TEST_F(GettersTest, TheKeptCpsGivesItsHolderNameAndFirstName)
{
    libtest::S().lecteurs = {libtest::Lecteur("LECTEUR CPS", TYPE_CARTE_CPS)};
    libtest::S().cps["LECTEUR CPS"].nom = "MEDECIN";
    libtest::S().cps["LECTEUR CPS"].prenom = "PAUL";
    Demarrer(1);
    LIBKARVO_UnsetMaskProperty(contexte_, 1);
    // The selection keeps the CPS reader in the context. The identity getter builds its text from
    // that card as name, one space, then first name.
    LIBKARVO_SelectCpsEtOrvane(contexte_);
    const char* identite = nullptr;
    ASSERT_EQ(LIBKARVO_GetSelectedCpsIdentity(contexte_, &identite), 0);
    EXPECT_STREQ(identite, "MEDECIN PAUL");
    libtest::S().cps["LECTEUR CPS"].presence = 0xA011; // card pulled
    // With the kept card reporting 0xA011, the getter checks the card again. It returns 257 with a
    // null pointer rather than the identity read earlier.
    EXPECT_EQ(LIBKARVO_GetSelectedCpsIdentity(contexte_, &identite), 257);
    EXPECT_EQ(identite, nullptr);
}

TEST_F(GettersTest, TheKeptOrvaneCardGivesAtMostFourteenCharactersOfItsNir)
{
    libtest::S().lecteurs = {libtest::Lecteur("LECTEUR V", TYPE_CARTE_ORVANE)};
    // This NIR has 13 characters, under the fourteen-character limit, so it comes back whole.
    libtest::S().orvane["LECTEUR V"].nir = "1750112345678";
    Demarrer(1);
    ASSERT_EQ(LIBKARVO_SelectCpsEtOrvane(contexte_), 0);
    const char* nir = nullptr;
    ASSERT_EQ(LIBKARVO_GetSelectedOrvaneNir(contexte_, &nir), 0);
    EXPECT_STREQ(nir, "1750112345678");
    // Reading the NIR must release any handle it opened on the kept card.
    EXPECT_EQ(libtest::S().handlesOuverts, 0);
}

TEST_F(GettersTest, TheCertificateIsCopiedIntoTheContextAndOversizedOnesRefused)
{
    libtest::S().lecteurs = {libtest::Lecteur("LECTEUR CPS", TYPE_CARTE_CPS)};
    // Touching the map entry creates a CPS with default fields. That is enough for the selection
    // to find a card in this reader.
    libtest::S().cps["LECTEUR CPS"];
    libtest::S().certificat = {0x30, 0x82, 0x01, 0x0A};
    Demarrer();
    const std::uint8_t* certificat = nullptr;
    std::uint16_t longueur = 0;
    // No explicit selection was made. certificatsLus shows the certificate is still read from
    // "LECTEUR CPS".
    ASSERT_EQ(LIBKARVO_CertificatCps(contexte_, &certificat, &longueur), 0);
    ASSERT_EQ(longueur, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(certificat, certificat + 4), libtest::S().certificat);
    EXPECT_EQ(certificat[4], '0'); // the rest of the field is filled with "0"
    EXPECT_THAT(libtest::S().certificatsLus, ElementsAre("LECTEUR CPS"));

    // 8001 bytes is one byte over the limit. The call gives 261, a null pointer and a zero length,
    // while 8000 bytes just below is accepted in full.
    libtest::S().certificat.assign(8001, 0x42);
    EXPECT_EQ(LIBKARVO_CertificatCps(contexte_, &certificat, &longueur), 261);
    EXPECT_EQ(certificat, nullptr);
    EXPECT_EQ(longueur, 0);
    libtest::S().certificat.assign(8000, 0x42);
    EXPECT_EQ(LIBKARVO_CertificatCps(contexte_, &certificat, &longueur), 0);
    EXPECT_EQ(longueur, 8000);

    // A failing certificate read maps to 6, the same code ConvertirErreurNolt gives for 0xA013.
    libtest::S().codeCertificat = 0xA013;
    EXPECT_EQ(LIBKARVO_CertificatCps(contexte_, &certificat, &longueur), 6);
    // With the card pulled, the check of the kept card fails first. Its 257 is returned instead of
    // any read result.
    libtest::S().cps["LECTEUR CPS"].presence = 0xA011;
    EXPECT_EQ(LIBKARVO_CertificatCps(contexte_, &certificat, &longueur), 257); // the selection's code
    EXPECT_EQ(libtest::S().handlesOuverts, 0);
}

TEST_F(GettersTest, TheTraceRestartChecksItsFolderAndTracesThroughTheGivenContext)
{
    Demarrer();
    // LOCALAPPDATA points at an empty temporary folder, which holds no trace configuration.
    testsupport::TempDir sansConfiguration;
    testsupport::ScopedEnv donnees("LOCALAPPDATA", sansConfiguration.path());
    // A null folder gives 3, whose text in the code table is "parametre invalide". The empty
    // folder gives 7.
    EXPECT_EQ(LIBKARVO_Reinit_LOG4C(contexte_, nullptr), 3);
    EXPECT_EQ(LIBKARVO_Reinit_LOG4C(contexte_, sansConfiguration.path().c_str()), 7);
    // With a null context the call still returns 3, but writes no line. The expected trace
    // therefore holds only two entry and exit pairs.
    EXPECT_EQ(LIBKARVO_Reinit_LOG4C(nullptr, nullptr), 3);
    EXPECT_THAT(TextesTraces(), ElementsAre("==> LIBKARVO_Reinit_LOG4C", "<== LIBKARVO_Reinit_LOG4C (0003)",
                                            "==> LIBKARVO_Reinit_LOG4C", "<== LIBKARVO_Reinit_LOG4C (0007)"));
    // The test shuts log4c tracing down itself at the end.
    log4c_trace_fini();
}

// Each row holds a library code, its LibKarvoErrorToString text and its
// ConvertLibkarvoErrorToVeltriError result.
struct CasCode {
    int code;
    const char* texte;
    int veltri;
};

TEST(CodeConversions, EveryCodeHasItsTextAndOnlineCode)
{
    // Codes 0 to 7, 256 to 265 and 512 to 514 are listed. Code 7 shares the unknown text. 8, 266,
    // 515, 999 and -1 lie outside every range and get "Erreur inconnue" and 1.
    const CasCode cas[] = {
        {0, "OK", 0},
        {1, "Erreur inconnue", 1},
        {2, "Erreur: libKarvo non initialisee", 1},
        {3, "Erreur: parametre invalide", 1},
        {4, "Erreur lors de la l'initialisation de la libKarvo", 1},
        {5, "Erreur lors de la l'initialisation de NOLT", 1},
        {6, "Erreur lors de la recuperation de la PKCS11", 1},
        {7, "Erreur inconnue", 1},
        {256, "Erreur: aucune ressource detectee", 0xF001},
        {257, "Erreur: aucune CPS detectee", 0xF001},
        {258, "Erreur: aucune Orvane detectee", 0xF011},
        {259, "Erreur: aucune CPS selectionnee", 0xF004},
        {260, "Erreur: aucune Orvane selectionnee", 0xF014},
        {261, "Erreur lors de la lecture de la CPS", 0xF004},
        {262, "Erreur lors de la lecture de la Orvane", 2},
        {263, "Erreur lors de la signature de la Orvane", 2},
        {264, "Erreur: la nature de la CPS et de la Orvane differe", 0xF026},
        {265, "Erreur lors de la compression du jeton", 3},
        {512, "Erreur: CPS bloquee", 0xF002},
        {513, "Erreur: CPS invalide", 0xF004},
        {514, "Erreur: Orvane invalide", 0xF014},
        {8, "Erreur inconnue", 1},
        {266, "Erreur inconnue", 1},
        {515, "Erreur inconnue", 1},
        {999, "Erreur inconnue", 1},
        {-1, "Erreur inconnue", 1},
    };
    for (const CasCode& c : cas) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(LIBKARVO_LibKarvoErrorToString(c.code), c.texte);
        EXPECT_EQ(LIBKARVO_ConvertLibkarvoErrorToVeltriError(c.code), c.veltri);
    }
}

TEST(CodeConversions, CardManagementCodesFoldIntoLibraryCodesByTheirLow16Bits)
{
    // Only the low 16 bits choose the result. 0x1A013 masks to 0xA013 and gives 6. 0xFFFFA000
    // masks to 0xA000 and gives 257. 0x7FFF0000 masks to 0 and gives 0. Codes with no entry, such
    // as 0xA010 or 0x0023, give 1.
    const std::pair<int, int> cas[] = {
        {0, 0},        {0xA000, 257}, {0xA100, 257}, {0xA200, 257},   {0xA001, 512},     {0xA201, 512}, {0xA002, 513},
        {0xA003, 513}, {0xA004, 513}, {0xA202, 513}, {0xA203, 513},   {0xA204, 513},     {0xA005, 261}, {0xA006, 261},
        {0xA205, 261}, {0xA206, 261}, {0xA207, 261}, {0xA208, 261},   {0xA209, 261},     {0xA20A, 261}, {0xA007, 258},
        {0xA101, 258}, {0xA008, 514}, {0xA009, 514}, {0xA00A, 262},   {0xA00B, 262},     {0xA013, 6},   {0xA20E, 6},
        {0xA115, 263}, {0xA116, 263}, {0xA010, 1},   {0xA00E, 1},     {0xA20B, 1},       {0xA20F, 1},   {0xA117, 1},
        {0xA102, 1},   {0x0023, 1},   {0x1A013, 6},  {0x7FFF0000, 0}, {0xFFFFA000, 257},
    };
    for (const auto& [nolt, attendu] : cas) {
        SCOPED_TRACE(nolt);
        EXPECT_EQ(ConvertirErreurNolt(nolt), attendu);
    }
}

} // namespace
} // namespace exportstest

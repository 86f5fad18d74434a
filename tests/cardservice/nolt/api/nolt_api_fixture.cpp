/*
 * Builds the fixture for the NOLT_ API tests. Two settings strings decide whether the start names
 * the test PKCS#11 module. Each test begins with the crypto layer's sessions and slots dropped and
 * the simulated module reset to one slot named like the CPS reader. Tests build parameter lists
 * with Parametres and start through Demarrer. TearDown ends the layer first, then turns each
 * problem the simulated module recorded into a test failure, and only then lets the base class
 * tear down.
 */
#include "tests/cardservice/nolt/api/nolt_api_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cardservice/nolt/base/nolt_codes.h"
#include "cardservice/nolt/base/nolt_globals.h"
#include "cardservice/pkcs11/crypto.h"
#include "tests/sim/pkcs11/pkcs11_fake.h"

namespace noltapitest {

std::string AvecModule()
{
    return std::string("[nolt]\npkcs11_module=") + PKCS11_DOUBLE_MODULE + "\n";
}
std::string SansModule()
{
    return "[nolt]\npkcs11_module=\n";
}

// allUsers_ is declared after communs_, so the temporary folder exists when its path is taken, and
// ALLUSERSPROFILE points at it for as long as the fixture lives.
NoltApiTest::NoltApiTest(const std::string& settings)
    : NoltLibraryTest(settings), allUsers_("ALLUSERSPROFILE", communs_.path())
{}

void NoltApiTest::EcrireCarteVirtuelleIni(const std::string& contenu)
{
    std::filesystem::create_directories(communs_.File("cordalis/commun"));
    communs_.Write("cordalis/commun/CarteVirtuelle.ini", contenu);
}

void NoltApiTest::SetUp()
{
    NoltLibraryTest::SetUp();
    CRYPTO_FermerSessions();
    CRYPTO_LibererSlots();
    sim::pkcs11::Reset();
    sim::pkcs11::AddSlot(1, "Lecteur CPS");
}

void NoltApiTest::TearDown()
{
    NOLT_Terminer();
    for (const std::string& problem : sim::pkcs11::Problems()) ADD_FAILURE() << "PKCS#11 module: " << problem;
    NoltLibraryTest::TearDown();
}

NoltParamInit NoltApiTest::Parametres(const std::vector<std::pair<const char*, const char*>>& autres, bool traces)
{
    NoltParamInit params{};
    // When tracing is on, the trace folder always takes index 0, so every entry of `autres` moves
    // up by one.
    if (traces) params.parametres[params.nombre++] = {"log4c_config", traces_.Directory().c_str()};
    for (const auto& [nom, valeur] : autres) params.parametres[params.nombre++] = {nom, valeur};
    return params;
}

void NoltApiTest::Demarrer(const std::vector<std::pair<const char*, const char*>>& autres)
{
    const NoltParamInit params = Parametres(autres);
    const int code = NOLT_Init(&params);
    ASSERT_TRUE(NoltSucces(code)) << std::hex << code;
    ASSERT_EQ(g_nolt.initialise, 1);
}

std::vector<std::string> NoltApiTest::NoltDepuis(const std::string& debut) const
{
    const std::vector<std::string> lignes = Nolt();
    for (std::size_t i = 0; i < lignes.size(); ++i)
        if (lignes[i].find(debut) != std::string::npos) return {lignes.begin() + i, lignes.end()};
    return {};
}

} // namespace noltapitest

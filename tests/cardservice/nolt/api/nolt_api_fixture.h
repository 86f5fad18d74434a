// The NOLT_ functions on the real card access library, with or without the test
// PKCS#11 module. Every test ends the layer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cardservice/nolt/api/nolt_api.h"
#include "tests/cardservice/support/nolt_fixture.h"

namespace noltapitest {

// The settings of a start with the test PKCS#11 module, and of one without any module.
std::string AvecModule();
std::string SansModule();

class NoltApiTest : public cstest::NoltLibraryTest {
protected:
    explicit NoltApiTest(const std::string& settings = SansModule());
    void SetUp() override;
    void TearDown() override;

    // A parameter list: "log4c_config" on the capture's folder first (unless `traces`
    // is false), then `autres` in order.
    NoltParamInit Parametres(const std::vector<std::pair<const char*, const char*>>& autres, bool traces = true);

    // Starts the layer with tracing and nothing else; fails the test unless it started.
    void Demarrer(const std::vector<std::pair<const char*, const char*>>& autres = {});

    // Writes the common folder's "CarteVirtuelle.ini" (the virtual card mode's switch).
    void EcrireCarteVirtuelleIni(const std::string& contenu);

    // The "NOLT" messages between the first line holding `debut` and the end.
    std::vector<std::string> NoltDepuis(const std::string& debut) const;

    // The machine-wide folder, where the virtual card's switch is looked for.
    testsupport::TempDir communs_;
    testsupport::ScopedEnv allUsers_;
};

// The result of a start without a PKCS#11 module: the layer starts with a warning.
inline constexpr unsigned kDemarrageSansModule = 0xA20E;

} // namespace noltapitest

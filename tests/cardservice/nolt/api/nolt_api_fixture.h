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
    explicit NoltApiTest(const std::string& settings = SansModule()) : NoltLibraryTest(settings) {}
    void SetUp() override;
    void TearDown() override;

    // A parameter list: "log4c_config" on the capture's folder first (unless `traces`
    // is false), then `autres` in order.
    NoltParamInit Parametres(const std::vector<std::pair<const char*, const char*>>& autres,
                             bool traces = true);

    // Starts the layer with tracing and nothing else; fails the test unless it started.
    void Demarrer(const std::vector<std::pair<const char*, const char*>>& autres = {});

    // The "NOLT" messages between the first line holding `debut` and the end.
    std::vector<std::string> NoltDepuis(const std::string& debut) const;
};

// The start's result when it succeeds without a virtual card: the warning that the
// virtual card mode is not active (it replaces "no PKCS#11 module").
inline constexpr unsigned kDemarrageSansCarteVirtuelle = 0xA20F;

} // namespace noltapitest

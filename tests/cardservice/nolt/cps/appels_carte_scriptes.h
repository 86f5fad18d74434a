// A scripted stand-in for the card access library's functions that the CPS workers
// call: each answers the code the test sets, and the calls are logged. Used where no
// card simulator reaches a case (warning bits, a card torn out between two calls).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "cardservice/nolt/cps/cps_appels_carte.h"

namespace cpstest {

struct ScriptCarte {
    // CPS_TestCache
    std::uint16_t typeCarte = 8;
    std::uint16_t codeTypeCarte = 0;
    std::uint16_t codeControleCache = 0;
    std::uint8_t etatCache = 1; // 0 loaded
    // On a loaded cache
    std::uint16_t codeCode = 0;
    std::uint16_t codeControleAccess = 0;
    std::uint8_t acces = 0;
    // Power-on and cache load
    std::deque<std::uint16_t> codesMst = {0}; // one per call; the last repeats
    std::uint16_t typeApresMst = 8;
    std::uint16_t codeChargement = 0;
    std::uint16_t me1me2 = 0;
    std::uint16_t codeInfoGen = 0;
    std::uint16_t typeInfoGen = 8;

    std::vector<std::string> appels;
};

// Installs the scripted functions for the object's lifetime; the previous table comes
// back afterwards.
class AppelsCarteScriptes {
public:
    explicit AppelsCarteScriptes(ScriptCarte& script);
    ~AppelsCarteScriptes();
    AppelsCarteScriptes(const AppelsCarteScriptes&) = delete;
    AppelsCarteScriptes& operator=(const AppelsCarteScriptes&) = delete;

private:
    AppelsCarteCps precedents_;
};

} // namespace cpstest

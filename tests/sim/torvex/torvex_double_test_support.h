// The manager double as the module under test sees it: both libraries loaded by absolute
// path, each entry point looked up by name and called through the header's pointer types.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cardaccess/torvex/torvex_api.h"
#include "platform/dynamic_library.h"
#include "tests/sim/card_simulator.h"
#include "tests/sim/torvex/torvex_fake.h"

namespace sim::torvex::testing {

struct EntryPoints {
    OuvrirSessionFn ouvrirSession = nullptr;
    FermerSessionFn fermerSession = nullptr;
    DebutExclusiviteFn debutExclusivite = nullptr;
    FinExclusiviteFn finExclusivite = nullptr;
    EcritContexteFn ecritContexte = nullptr;
    LitContexteFn litContexte = nullptr;
    EchangeFn echange = nullptr;
    LireVersionFn lireVersion = nullptr;
    DonneNombreRessourcesFn donneNombreRessources = nullptr;
    DonneTableRessourcesFn donneTableRessources = nullptr;
};

// Loads the pair into `client` and `info` and looks every entry point up; a failure
// is reported as a test failure and leaves the pointers null.
void LoadManager(platform::DynamicLibrary& client, platform::DynamicLibrary& info, EntryPoints& entries);

std::string FixturePath(const std::string& name);

// A fresh double with resources CPS1 (and its alias R1) and LOG_MO1, and the two libraries.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens a session of `appli` on `resource` and takes its exclusivity (type 3).
    std::uint16_t OpenExclusive(const char* appli, const char* resource);
    // The session text "NNNNN:T".
    static std::string SessionText(std::uint16_t session, char type = '3');
    // Sends one exchange request into a 300-byte buffer of 0xEE bytes, with `capacity`
    // given as the response length. On success the response is cut to the length
    // written; on failure the whole buffer is left for the caller to check.
    std::uint16_t Exchange(std::uint16_t session, const Bytes& request, Bytes& response,
                           std::uint32_t capacity = kTorvexTailleEchange);

    platform::DynamicLibrary client_;
    platform::DynamicLibrary info_;
    EntryPoints tvx_;
};

} // namespace sim::torvex::testing

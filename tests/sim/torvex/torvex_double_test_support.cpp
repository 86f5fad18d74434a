/*
 * Loads the manager double's two libraries, binds each entry point by name into an EntryPoints
 * table, and gives the ManagerTest fixture its setup and helpers. SetUp resets the shared state
 * and adds three rows (CPS1, its alias R1, and LOG_MO1) before loading, so every test starts with
 * the same table. OpenExclusive builds its session text with SessionText. Exchange wraps echange
 * around a prefilled buffer, so a test can see which bytes the call wrote.
 */
#include "tests/sim/torvex/torvex_double_test_support.h"

#include <cstdio>

namespace sim::torvex::testing {

namespace {

// Casts the looked-up symbol to the header's pointer type. EXPECT_NE rather than ASSERT lets the
// remaining names still be bound after one is missing, and the missing one stays null.
template <typename Fn>
void Bind(const platform::DynamicLibrary& library, const char* name, Fn& entry)
{
    entry = reinterpret_cast<Fn>(library.Symbol(name));
    EXPECT_NE(entry, nullptr) << "missing entry point " << name;
}

} // namespace

void LoadManager(platform::DynamicLibrary& client, platform::DynamicLibrary& info, EntryPoints& tvx)
{
    std::string error;
    // An ASSERT in a void helper returns from LoadManager only, so when the client library fails
    // to open, the info library is not opened and no entry point is bound.
    ASSERT_TRUE(client.Open(TORVEX_DOUBLE_CLIENT_LIBRARY, &error)) << error;
    ASSERT_TRUE(info.Open(TORVEX_DOUBLE_INFO_LIBRARY, &error)) << error;
    Bind(client, "OuvrirSession", tvx.ouvrirSession);
    Bind(client, "FermerSession", tvx.fermerSession);
    Bind(client, "DebutExclusivite", tvx.debutExclusivite);
    Bind(client, "FinExclusivite", tvx.finExclusivite);
    Bind(client, "EcritContexte", tvx.ecritContexte);
    Bind(client, "LitContexte", tvx.litContexte);
    Bind(client, "Echange", tvx.echange);
    Bind(client, "LireVersion", tvx.lireVersion);
    Bind(info, "DonneNombreRessources", tvx.donneNombreRessources);
    Bind(info, "DonneTableRessources", tvx.donneTableRessources);
}

std::string FixturePath(const std::string& name)
{
    return std::string(TORVEX_TEST_FIXTURE_DIR) + "/" + name;
}

void ManagerTest::SetUp()
{
    // The state lives in libtvxfake.so and outlives each test, so it must be emptied before the
    // rows are added, or the rows of earlier tests would pile up.
    Reset();
    AddResource({.alias = "CPS1", .name = "CPS1", .typeCanal = 1, .portCom = 3});
    AddResource({.alias = "R1", .name = "CPS1", .typeCanal = 1, .portCom = 3});
    AddResource({.alias = "LOG_MO1", .name = "LOG_MO1", .typeCanal = 3, .portCom = 3});
    LoadManager(client_, info_, tvx_);
}

void ManagerTest::TearDown()
{
    // Reset here leaves no sessions, cards or forced codes behind for whichever test runs next.
    Reset();
}

std::string ManagerTest::SessionText(std::uint16_t session, char type)
{
    char text[16];
    // Session 1 with the default type gives "00001:3". A 16-bit number has at most five digits, so
    // the eight characters and the terminator fit in 16 bytes.
    std::snprintf(text, sizeof text, "%05u:%c", static_cast<unsigned>(session), type);
    return text;
}

std::uint16_t ManagerTest::OpenExclusive(const char* appli, const char* resource)
{
    std::uint16_t session = 0;
    std::uint8_t octet = 0xFF;
    EXPECT_EQ(tvx_.ouvrirSession(appli, resource, &session, &octet), TVX_OK);
    std::uint16_t handle = 0;
    // Both middle arguments must be 0. The handle is dropped and the session number is returned,
    // because echange and fermerSession take the session.
    EXPECT_EQ(tvx_.debutExclusivite(SessionText(session).c_str(), 0, 0, &handle), TVX_OK);
    return session;
}

std::uint16_t ManagerTest::Exchange(std::uint16_t session, const Bytes& request, Bytes& response,
                                    std::uint32_t capacity)
{
    std::uint32_t requestLength = static_cast<std::uint32_t>(request.size());
    // Fills all kTorvexTailleEchange bytes with 0xEE before each call, so bytes the call did not
    // write can be told apart.
    response.assign(kTorvexTailleEchange, 0xEE);
    std::uint32_t responseLength = capacity;
    const std::uint16_t code =
        tvx_.echange(session, 0, request.data(), &requestLength, response.data(), &responseLength);
    // On failure the length is not trusted, so the full 0xEE buffer is kept for the caller to
    // compare.
    if (code == TVX_OK) response.resize(responseLength);
    return code;
}

} // namespace sim::torvex::testing

// Control of the reader-access manager double, for tests.
//
// The double is three shared libraries: libtvxclw32.so and libtvxinw32.so export the
// manager's entry points (cardaccess/torvex/torvex_api.h) and hold no state; both
// forward to libtvxfake.so, which keeps the one state of the "manager" (resource table,
// sessions, exclusivity, contexts, a card simulator per resource, forced codes, call
// log). A test program links libtvxfake.so (CMake target torvex_double), so the state
// outlives every dlclose of the pair, as the real manager outlives its clients.
//
// The build gives the paths as definitions: TORVEX_DOUBLE_DIR (the folder of both
// libraries and nothing else), TORVEX_DOUBLE_CLIENT_LIBRARY, TORVEX_DOUBLE_INFO_LIBRARY.
//
// Exchanges follow the exchange message: response [CR, state, counter, data]. The state
// is 0 (no card), 1 (card present, not powered) or 3 (powered); the counter is a byte
// that wraps and rises on each insertion, removal and power change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cardaccess/torvex/torvex_api.h"
#include "tests/sim/card_simulator.h"

#pragma GCC visibility push(default)

namespace sim::torvex {

enum class EntryPoint {
    OuvrirSession,
    FermerSession,
    DebutExclusivite,
    FinExclusivite,
    EcritContexte,
    LitContexte,
    Echange,
    LireVersion,
    DonneNombreRessources,
    DonneTableRessources,
};
const char* EntryPointName(EntryPoint entry);

// One row of the resource table, in readable form.
struct Resource {
    std::string alias; // at most 8 characters
    std::string name;  // at most 8 characters
    std::uint8_t typeCanal = 1;
    std::uint8_t portCom = 0;
    std::uint8_t lad = 0;
    std::uint8_t pad = 0;
    std::uint16_t horsListe = 0; // not 0: left out of the reader list
};

// One call into the manager, or one sleep of the module under test.
struct CallRecord {
    std::string entry;     // an entry point name, or "sleep"
    std::string arguments; // what the call carried, e.g. "00001:3" or "ms=100"
    std::uint16_t code;    // the code answered (0 for a sleep)
};

// Empties everything: rows, version back to "0300", cards, sessions, contexts, forced
// codes, the call log; session numbers and handles start again at 1.
void Reset();

// ----- resource table -----
// Appends a row; throws std::invalid_argument for a name or alias over 8 characters.
void AddResource(const Resource& resource);
// Appends a row byte for byte, for rows a real manager should not give (no terminator).
void AddRawRow(const InfoRessourceTorvex& row);
std::vector<InfoRessourceTorvex> Rows();

// The version text LireVersion gives ("0300" after Reset; "9999" for the newer manager).
void SetVersion(const std::string& version);

// ----- cards (resource: a resource name or an alias; unknown → std::invalid_argument) -----
// Inserts a card; a card already there is removed first. Each counts as a state change.
void InsertCard(const std::string& resource, std::unique_ptr<CardSimulator> card);
// Inserts the card of a fixture (sim::LoadCard); throws on a bad fixture.
void InsertCardFromFixture(const std::string& resource, const std::string& fixturePath);
void RemoveCard(const std::string& resource);
// The card in the resource (nullptr when none), for its APDU log and injected faults.
// Valid until the card is removed or Reset.
CardSimulator* Card(const std::string& resource);
std::uint8_t CardState(const std::string& resource);
std::uint8_t Counter(const std::string& resource);
void SetCounter(const std::string& resource, std::uint8_t counter);

// ----- manager behaviour -----
// The next calls of `entry` answer these codes in order; a non-zero code is answered
// without doing anything, a 0 lets that call behave normally.
void ForceCodes(EntryPoint entry, std::vector<std::uint16_t> codes);
// Another process holds the resource's exclusivity for the next `calls` calls of
// DebutExclusivite on it: each of them answers 4.
void HoldExclusivityElsewhere(const std::string& resource, unsigned calls);
// The manager was restarted: every session, exclusivity and context is forgotten (the
// next session numbers do not reuse the old ones). Rows, version and cards stay.
void RestartManager();

// ----- observation -----
std::size_t OpenSessionCount();
// The session holding the resource's exclusivity, 0 when none.
std::uint16_t ExclusivityHolder(const std::string& resource);
std::optional<Bytes> Context(const std::string& resource);
std::vector<CallRecord> Calls();
std::size_t CallCount(EntryPoint entry);
void ClearCalls();

// ----- sleeps of the module under test -----
// Records a sleep in the call log, between the calls it separated.
void RecordSleep(unsigned milliseconds);
// For platform::SetSleepForTests: sleeps are recorded instead of waited.
inline std::function<void(unsigned)> SleepRecorder()
{
    return [](unsigned ms) { RecordSleep(ms); };
}

} // namespace sim::torvex

#pragma GCC visibility pop

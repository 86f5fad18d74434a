// The one state of the manager double, kept in libtvxfake.so. Every entry point and
// every control function holds the state's mutex while it works.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cardaccess/torvex/torvex_api.h"
#include "tests/sim/card_simulator.h"
#include "tests/sim/torvex/torvex_fake.h"

namespace sim::torvex::detail {

// One physical resource (a reader of the manager), by resource name.
struct Reader {
    std::unique_ptr<CardSimulator> card;
    bool present = false; // a card is in, and was not torn away
    bool powered = false;
    std::uint8_t counter = 0;
    std::optional<Bytes> context;
    unsigned heldElsewhereCalls = 0;
    std::uint16_t exclusiveSession = 0;
    std::uint16_t exclusiveHandle = 0;
};

struct Session {
    std::string appli;
    std::string resource; // the resource name, never an alias
};

inline constexpr std::size_t kEntryPointCount = 10;

struct State {
    std::mutex mutex;
    std::vector<InfoRessourceTorvex> rows;
    std::string version = "0300";
    std::map<std::string, Reader> readers;
    std::map<std::uint16_t, Session> sessions;
    std::uint16_t lastSession = 0;
    std::uint16_t lastHandle = 0;
    std::array<std::deque<std::uint16_t>, kEntryPointCount> forced;
    std::vector<CallRecord> log;
};

State& TheState();

// A name field of a row as text: up to its terminator, at most 9 bytes.
std::string FieldText(const char (&field)[9]);
// The resource name behind a resource or alias name, as the manager resolves it: the
// first row whose resource name, or else whose alias, equals it. Names over 8
// characters are never resources.
std::optional<std::string> ResolveResource(const State& state, std::string_view nameOrAlias);
// The resource's reader, created on first use.
Reader& ReaderOf(State& state, const std::string& resource);

// The card's state byte (0, 1 or 3), after noticing a card torn away by the simulator.
std::uint8_t RefreshState(Reader& reader);
void CountStateChange(Reader& reader);

// A number never 0 and not in use, following `last` (wrapping).
std::uint16_t NextNumber(std::uint16_t& last, const std::function<bool(std::uint16_t)>& inUse);

// Runs one entry point: takes the lock, answers the next forced code when there is one,
// else runs `body`; logs the call with its code.
std::uint16_t Answer(EntryPoint entry, std::string arguments, const std::function<std::uint16_t(State&)>& body);

// A caller's C string for the call log, bounded so that a missing terminator stays harmless.
std::string Printable(const char* text, std::size_t limit = 64);

} // namespace sim::torvex::detail

/*
 * Holds the double's single shared state and the helpers every entry point uses on it. The helpers
 * resolve names to readers, track card state and its change counter, and number sessions and
 * handles. Answer runs each entry point: it takes the lock, applies any forced code and logs the
 * call. The helpers take no lock, so they run inside Answer or a control function that already
 * holds the mutex.
 */
#include "tests/sim/torvex/fake_state.h"

#include <cstring>

namespace sim::torvex {

const char* EntryPointName(EntryPoint entry)
{
    // Names are listed in EntryPoint order; CallCount matches log entries against these strings.
    static constexpr const char* kNames[detail::kEntryPointCount] = {
        "OuvrirSession", "FermerSession", "DebutExclusivite", "FinExclusivite",        "EcritContexte",
        "LitContexte",   "Echange",       "LireVersion",      "DonneNombreRessources", "DonneTableRessources"};
    return kNames[static_cast<std::size_t>(entry)];
}

} // namespace sim::torvex

namespace sim::torvex::detail {

State& TheState()
{
    // A function-local static, built on first use, so every caller in the process shares this one
    // state.
    static State state;
    return state;
}

std::string FieldText(const char (&field)[9])
{
    return std::string(field, strnlen(field, sizeof field));
}

std::optional<std::string> ResolveResource(const State& state, std::string_view nameOrAlias)
{
    // Empty names and names over 8 characters never match.
    if (nameOrAlias.empty() || nameOrAlias.size() > kTorvexTailleNom) return std::nullopt;
    // Resource names are searched before aliases, so a name that is one row's resource and another
    // row's alias resolves as the resource.
    for (const auto& row : state.rows)
        if (FieldText(row.NomRessource) == nameOrAlias) return FieldText(row.NomRessource);
    for (const auto& row : state.rows)
        if (FieldText(row.NomAlias) == nameOrAlias) return FieldText(row.NomRessource);
    return std::nullopt;
}

Reader& ReaderOf(State& state, const std::string& resource)
{
    // map::operator[] default-constructs an empty reader for a name seen for the first time.
    return state.readers[resource];
}

void CountStateChange(Reader& reader)
{
    ++reader.counter;
} // an unsigned byte: wraps

// A tear is noticed once: presence drops and the counter moves. Later calls see present false and
// skip this check.
std::uint8_t RefreshState(Reader& reader)
{
    if (reader.present && reader.card && reader.card->IsTorn()) {
        reader.present = false;
        reader.powered = false;
        CountStateChange(reader);
    }
    if (!reader.present) return 0;
    return reader.powered ? 3 : 1;
}

std::uint16_t NextNumber(std::uint16_t& last, const std::function<bool(std::uint16_t)>& inUse)
{
    // From last = 0xFFFF the increment wraps to 0, which is skipped, giving 1.
    do {
        ++last;
    } while (last == 0 || inUse(last));
    return last;
}

std::uint16_t Answer(EntryPoint entry, std::string arguments, const std::function<std::uint16_t(State&)>& body)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    auto& forced = state.forced[static_cast<std::size_t>(entry)];
    std::uint16_t code = 0;
    // A forced code is returned even for bad arguments, and body does not run then. A forced 0
    // falls through to body. The log records the code actually returned.
    if (!forced.empty()) {
        code = forced.front();
        forced.pop_front();
    }
    if (code == 0) code = body(state);
    state.log.push_back({EntryPointName(entry), std::move(arguments), code});
    return code;
}

std::string Printable(const char* text, std::size_t limit)
{
    if (text == nullptr) return "(null)";
    return std::string(text, strnlen(text, limit));
}

} // namespace sim::torvex::detail

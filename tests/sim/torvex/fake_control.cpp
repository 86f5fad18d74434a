// The control interface of the manager double (tests/sim/torvex/torvex_fake.h).
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "tests/sim/torvex/fake_state.h"

namespace sim::torvex {

using detail::Reader;
using detail::State;
using detail::TheState;

namespace {

// The field is zero-filled before the copy, so a name of exactly 8 characters still leaves the
// ninth byte 0. A longer name throws rather than being cut, so no truncated name ever reaches the
// table.
void CopyName(char (&field)[9], const std::string& name, const char* what)
{
    if (name.size() > kTorvexTailleNom)
        throw std::invalid_argument(std::string(what) + " over 8 characters: \"" + name + "\"");
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), name.size());
}

// The reader of a resource or alias name; the name must be in the table.
Reader& KnownReader(State& state, const std::string& nameOrAlias)
{
    // An alias is turned into its resource name first, so one reader serves both names. An unknown
    // name throws here instead of creating a reader.
    const auto resource = detail::ResolveResource(state, nameOrAlias);
    if (!resource) throw std::invalid_argument("not a resource of the manager: \"" + nameOrAlias + "\"");
    return detail::ReaderOf(state, *resource);
}

// An empty reader is left alone, so the counter moves only when a card really leaves. Otherwise
// presence and power drop and the counter advances once.
void Unplug(Reader& reader)
{
    if (!reader.card) return;
    reader.card.reset();
    reader.present = reader.powered = false;
    detail::CountStateChange(reader);
}

} // namespace

// Empties rows, readers, sessions, forced codes and log and sets the version back to "0300". With
// both last numbers at 0, the next session and the next handle are each numbered 1.
void Reset()
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    state.rows.clear();
    state.version = "0300";
    state.readers.clear();
    state.sessions.clear();
    state.lastSession = state.lastHandle = 0;
    for (auto& queue : state.forced) queue.clear();
    state.log.clear();
}

// The row starts zeroed, and CopyName throws before AddRawRow is reached, so a bad name leaves the
// table unchanged.
void AddResource(const Resource& resource)
{
    InfoRessourceTorvex row{};
    CopyName(row.NomAlias, resource.alias, "alias");
    CopyName(row.NomRessource, resource.name, "resource name");
    row.lad = resource.lad;
    row.pad = resource.pad;
    row.PortCom = resource.portCom;
    row.typeCanal = resource.typeCanal;
    row.horsListe = resource.horsListe;
    AddRawRow(row);
}

// Appends the row as given, without the name-length checks of AddResource. Rows are searched in
// insertion order, so an earlier row wins a name lookup.
void AddRawRow(const InfoRessourceTorvex& row)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    state.rows.push_back(row);
}

std::vector<InfoRessourceTorvex> Rows()
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return state.rows;
}

void SetVersion(const std::string& version)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    state.version = version;
}

// Any card already in the reader is unplugged and that removal is counted; the new card goes in
// unpowered and not torn, and its insertion is counted too. A swap therefore moves the counter by
// two. A null card throws before the lock is taken.
void InsertCard(const std::string& resource, std::unique_ptr<CardSimulator> card)
{
    if (!card) throw std::invalid_argument("no card to insert");
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    Reader& reader = KnownReader(state, resource);
    Unplug(reader);
    card->PowerOff();
    card->ClearTorn();
    reader.card = std::move(card);
    reader.present = true;
    detail::CountStateChange(reader);
}

void InsertCardFromFixture(const std::string& resource, const std::string& fixturePath)
{
    InsertCard(resource, LoadCard(fixturePath));
}

// Removing from an empty reader changes nothing, the counter included.
void RemoveCard(const std::string& resource)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    Unplug(KnownReader(state, resource));
}

// The reader keeps ownership, so the pointer stays valid only until that card is replaced or
// removed.
CardSimulator* Card(const std::string& resource)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return KnownReader(state, resource).card.get();
}

// Goes through RefreshState, so a card the simulator has torn away shows as absent here and its
// counter moves.
std::uint8_t CardState(const std::string& resource)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return detail::RefreshState(KnownReader(state, resource));
}

// The refresh comes first, so the counter returned already includes a tear not yet noticed.
std::uint8_t Counter(const std::string& resource)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    Reader& reader = KnownReader(state, resource);
    detail::RefreshState(reader);
    return reader.counter;
}

// Sets the counter with no refresh; set to 255, the next state change wraps it to 0.
void SetCounter(const std::string& resource, std::uint8_t counter)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    KnownReader(state, resource).counter = counter;
}

// Appends to the entry point's queue. Answer takes one code per call, in order, and a queued 0
// lets that call run normally.
void ForceCodes(EntryPoint entry, std::vector<std::uint16_t> codes)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    auto& queue = state.forced[static_cast<std::size_t>(entry)];
    queue.insert(queue.end(), codes.begin(), codes.end());
}

// That many DebutExclusivite calls on this resource then fail with TVX_ERR_EXCLU_AILLEURS, one per
// call, before the current holder is looked at.
void HoldExclusivityElsewhere(const std::string& resource, unsigned calls)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    KnownReader(state, resource).heldElsewhereCalls = calls;
}

// Drops every session, exclusivity and stored context but keeps rows, cards, counters and the log.
// The last numbers are not reset, so new sessions and handles continue past the old ones.
void RestartManager()
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    state.sessions.clear();
    for (auto& [name, reader] : state.readers) {
        reader.exclusiveSession = reader.exclusiveHandle = 0;
        reader.context.reset();
    }
}

std::size_t OpenSessionCount()
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return state.sessions.size();
}

std::uint16_t ExclusivityHolder(const std::string& resource)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return KnownReader(state, resource).exclusiveSession;
}

std::optional<Bytes> Context(const std::string& resource)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return KnownReader(state, resource).context;
}

std::vector<CallRecord> Calls()
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return state.log;
}

// Matches log entries by the entry point's name, so sleep records and other entry points are not
// counted.
std::size_t CallCount(EntryPoint entry)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    const std::string name = EntryPointName(entry);
    return static_cast<std::size_t>(
        std::count_if(state.log.begin(), state.log.end(), [&](const CallRecord& call) { return call.entry == name; }));
}

void ClearCalls()
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    state.log.clear();
}

// The sleep goes into the same log as entry-point calls, with code 0, so its place in the call
// order can be checked.
void RecordSleep(unsigned milliseconds)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    state.log.push_back({"sleep", "ms=" + std::to_string(milliseconds), 0});
}

} // namespace sim::torvex

// The test side of the fake PC/SC: readers, cards, service, script and log.
#include <cstdlib>
#include <stdexcept>

#include "tests/sim/pcsc/fake_pcsc_state.h"

namespace fakepcsc {

using detail::ReaderState;
using detail::State;
using detail::TheState;

namespace {

// The mutex is recursive, so these functions also work from a wait action that runs inside a PC/SC
// call holding it.
std::unique_lock<std::recursive_mutex> Lock()
{
    return std::unique_lock(TheState().mutex);
}

ReaderState& ReaderNamed(const std::string& name)
{
    const auto index = detail::FindReader(name.c_str());
    if (!index) throw std::invalid_argument("fake PC/SC: no reader named '" + name + "'");
    return TheState().readers[*index];
}

// Each insertion moves the event counter by one and powers the card; RemoveCard's TakeCardOut
// makes the matching move on removal.
sim::CardSimulator* PutIn(ReaderState& reader)
{
    reader.present = true;
    ++reader.eventCounter;
    detail::PowerUp(reader);
    return reader.card.get();
}

} // namespace

const char* FnName(Fn fn)
{
    static const char* const names[] = {
        "SCardEstablishContext", "SCardReleaseContext", "SCardIsValidContext", "SCardListReaders",
        "SCardFreeMemory",       "SCardConnect",        "SCardReconnect",      "SCardDisconnect",
        "SCardBeginTransaction", "SCardEndTransaction", "SCardTransmit",       "SCardStatus",
        "SCardGetStatusChange",  "SCardGetAttrib",      "SCardCancel",
    };
    // The enum value indexes the array, so the names must stay in the order of Fn.
    return names[static_cast<int>(fn)];
}

void Reset()
{
    auto lock = Lock();
    State& state = TheState();
    // Memory still out from SCARD_AUTOALLOCATE is freed, so a test that forgets SCardFreeMemory
    // leaks nothing into the next.
    for (const void* memory : state.allocations) std::free(const_cast<void*>(memory));
    state.allocations.clear();
    state.serviceRunning = true;
    state.generation = 0;
    state.readers.clear();
    state.contexts.clear();
    state.handles.clear();
    // Numbering restarts here, so values repeat across tests but never within one.
    state.nextContext = 0x1000;
    state.nextHandle = 0x10000;
    state.forced.clear();
    state.waitActions.clear();
    state.strict = true;
    state.problems.clear();
    state.calls.clear();
}

void AddReader(const std::string& name, ReaderOptions options)
{
    auto lock = Lock();
    if (detail::FindReader(name.c_str())) throw std::invalid_argument("fake PC/SC: reader '" + name + "' twice");
    ReaderState reader;
    reader.name = name;
    reader.options = std::move(options);
    TheState().readers.push_back(std::move(reader));
}

sim::CardSimulator* InsertCard(const std::string& readerName, std::unique_ptr<sim::CardSimulator> card)
{
    auto lock = Lock();
    ReaderState& reader = ReaderNamed(readerName);
    if (reader.present) throw std::logic_error("fake PC/SC: " + readerName + " already holds a card");
    // An ATR longer than MAX_ATR_SIZE is refused because Evaluate copies it into rgbAtr, which
    // holds MAX_ATR_SIZE bytes.
    if (!card || card->Atr().size() > MAX_ATR_SIZE) throw std::invalid_argument("fake PC/SC: no card or ATR too long");
    reader.card = std::move(card);
    return PutIn(reader);
}

sim::CardSimulator* InsertCardImage(const std::string& reader, const std::string& fixture)
{
    // A bare name like "card" becomes CARDSIM_FIXTURE_DIR + "/card"; any name with a '/' is used
    // as given. The lock is taken in InsertCard, after the image is loaded.
    const std::string path =
        fixture.find('/') == std::string::npos ? std::string(CARDSIM_FIXTURE_DIR) + "/" + fixture : fixture;
    return InsertCard(reader, sim::LoadCard(path));
}

void RemoveCard(const std::string& readerName)
{
    auto lock = Lock();
    const auto index = detail::FindReader(readerName.c_str());
    if (!index) throw std::invalid_argument("fake PC/SC: no reader named '" + readerName + "'");
    detail::TakeCardOut(*index);
}

sim::CardSimulator* ReinsertCard(const std::string& readerName)
{
    auto lock = Lock();
    ReaderState& reader = ReaderNamed(readerName);
    // The reader must be empty and still keep the card taken out; a reader that never held a card
    // throws.
    if (reader.present || !reader.card) throw std::logic_error("fake PC/SC: no card taken out of " + readerName);
    reader.card->ClearTorn();
    return PutIn(reader);
}

void ResetCard(const std::string& readerName)
{
    auto lock = Lock();
    const auto index = detail::FindReader(readerName.c_str());
    if (!index) throw std::invalid_argument("fake PC/SC: no reader named '" + readerName + "'");
    detail::PowerCycle(*index, SCARD_RESET_CARD, std::nullopt);
}

sim::CardSimulator* Card(const std::string& readerName)
{
    auto lock = Lock();
    ReaderState& reader = ReaderNamed(readerName);
    return reader.present ? reader.card.get() : nullptr;
}

std::uint16_t EventCounter(const std::string& readerName)
{
    auto lock = Lock();
    return ReaderNamed(readerName).eventCounter;
}

void SetAttribute(const std::string& readerName, DWORD attribute, std::optional<sim::Bytes> value)
{
    auto lock = Lock();
    ReaderNamed(readerName).attributeOverrides[attribute] = std::move(value);
}

// The new generation makes every existing context stale. Handles stay in the table, so OpenHandles
// still counts them until their contexts are released, but their transactions are dropped now.
void StopService()
{
    auto lock = Lock();
    State& state = TheState();
    state.serviceRunning = false;
    ++state.generation;
    for (ReaderState& reader : state.readers) reader.DropLock();
}

void StartService()
{
    auto lock = Lock();
    TheState().serviceRunning = true;
}

// Each use becomes one queue entry; `times` of 0 or less adds nothing.
void ForceResult(Fn fn, LONG code, int times)
{
    auto lock = Lock();
    for (int i = 0; i < times; ++i) TheState().forced.emplace_back(fn, code);
}

void OnNextWait(std::function<void()> action)
{
    auto lock = Lock();
    TheState().waitActions.push_back(std::move(action));
}

void SetStrict(bool strict)
{
    auto lock = Lock();
    TheState().strict = strict;
}

bool IsStrict()
{
    auto lock = Lock();
    return TheState().strict;
}

// Leftover forced results and wait actions are added to a copy, so asking twice reports the same
// problems.
std::vector<std::string> Problems()
{
    auto lock = Lock();
    const State& state = TheState();
    std::vector<std::string> problems = state.problems;
    for (const auto& [fn, code] : state.forced)
        problems.push_back(std::string(FnName(fn)) + ": forced result " +
                           detail::Hex32(static_cast<std::uint32_t>(code)) + " never used");
    if (!state.waitActions.empty())
        problems.push_back(std::to_string(state.waitActions.size()) + " wait action(s) never run");
    return problems;
}

// The reference is to the live log, so later calls keep appending to what the caller holds.
const std::vector<Call>& Calls()
{
    return TheState().calls;
}

std::vector<std::string> CallNames()
{
    auto lock = Lock();
    std::vector<std::string> names;
    for (const Call& call : TheState().calls) names.push_back(FnName(call.fn));
    return names;
}

void ClearCalls()
{
    auto lock = Lock();
    TheState().calls.clear();
}

std::size_t OpenContexts()
{
    auto lock = Lock();
    return TheState().contexts.size();
}

std::size_t OpenHandles()
{
    auto lock = Lock();
    return TheState().handles.size();
}

} // namespace fakepcsc

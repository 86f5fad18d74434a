// Sessions, exclusivity and the shared context of the manager double.
#include <algorithm>
#include <cstring>
#include <string>

#include "tests/sim/torvex/fake_entries.h"
#include "tests/sim/torvex/fake_state.h"

namespace sim::torvex::entry {

using detail::Session;
using detail::State;

namespace {

// Contexts above this size are refused: the card-management layer writes 1075 bytes.
constexpr std::size_t kMaxContext = 4096;

// The pointer points into the sessions map and stays valid until that session is erased.
Session* FindSession(State& state, std::uint16_t number)
{
    auto it = state.sessions.find(number);
    return it == state.sessions.end() ? nullptr : &it->second;
}

// "NNNNN:T": five digits, ":", an exclusivity type 1 to 3, and the terminator.
std::optional<std::uint16_t> ParseSessionText(const char* text)
{
    // Exactly 7 characters are required, and the strnlen limit of 8 tells a 7-character text from
    // a longer one. "00042:2" gives 42; "00000:1" and "70000:1" are refused, since 0 is never a
    // session and 70000 is over 0xFFFF.
    if (text == nullptr || strnlen(text, 8) != 7 || text[5] != ':') return std::nullopt;
    if (text[6] < '1' || text[6] > '3') return std::nullopt;
    unsigned number = 0;
    for (int i = 0; i < 5; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        number = number * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (number == 0 || number > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(number);
}

// Frees every reader this session holds, so no reader keeps a holder that no longer exists.
void DropExclusivity(State& state, std::uint16_t session)
{
    for (auto& [name, reader] : state.readers)
        if (reader.exclusiveSession == session) reader.exclusiveSession = reader.exclusiveHandle = 0;
}

} // namespace

std::uint16_t OuvrirSession(const char* appli, const char* ressource, std::uint16_t* session, std::uint8_t* octet)
{
    return detail::Answer(
        EntryPoint::OuvrirSession, "appli=" + detail::Printable(appli) + " ressource=" + detail::Printable(ressource),
        [&](State& state) -> std::uint16_t {
            // The resource name is read up to 9 characters, so a 9-character name reaches
            // ResolveResource and is refused there.
            if (appli == nullptr || appli[0] == '\0' || ressource == nullptr || session == nullptr)
                return TVX_ERR_PARAMETRE;
            const auto resource = detail::ResolveResource(state, std::string_view(ressource, strnlen(ressource, 9)));
            if (!resource) return TVX_ERR_RESSOURCE_INCONNUE;
            const std::string application = detail::Printable(appli);
            // Only one session is allowed per application and resource. The same application
            // opening the same resource again is refused even through its alias, since both
            // resolve to the same name.
            for (const auto& [number, open] : state.sessions)
                if (open.appli == application && open.resource == *resource) return TVX_ERR_APPLI_DEJA_OUVERTE;
            // Session numbers count up from the last one given, skip 0 and open numbers, and wrap
            // after 0xFFFF.
            const std::uint16_t number =
                detail::NextNumber(state.lastSession, [&](std::uint16_t n) { return state.sessions.count(n) != 0; });
            state.sessions[number] = Session{application, *resource};
            // Creates the resource's reader now if it does not exist yet.
            detail::ReaderOf(state, *resource);
            *session = number;
            if (octet != nullptr) *octet = 0;
            return TVX_OK;
        });
}

// Closing a session frees its exclusivities but keeps the resource's stored context.
std::uint16_t FermerSession(std::uint16_t session, std::uint32_t* inutilise)
{
    return detail::Answer(EntryPoint::FermerSession, "session=" + std::to_string(session),
                          [&](State& state) -> std::uint16_t {
                              if (state.sessions.erase(session) == 0) return TVX_ERR_SESSION_INCONNUE;
                              DropExclusivity(state, session);
                              if (inutilise != nullptr) *inutilise = 0;
                              return TVX_OK;
                          });
}

std::uint16_t DebutExclusivite(const char* texteSession, std::uint16_t zero1, std::uint16_t zero2,
                               std::uint16_t* exclusivite)
{
    return detail::Answer(
        EntryPoint::DebutExclusivite, detail::Printable(texteSession, 16), [&](State& state) -> std::uint16_t {
            // Text and arguments are checked before the session lookup. A forced held-elsewhere
            // failure comes before the holder check, so it fails even the current holder.
            const auto number = ParseSessionText(texteSession);
            if (!number || zero1 != 0 || zero2 != 0 || exclusivite == nullptr) return TVX_ERR_PARAMETRE;
            const Session* open = FindSession(state, *number);
            if (open == nullptr) return TVX_ERR_SESSION_INCONNUE;
            detail::Reader& reader = detail::ReaderOf(state, open->resource);
            if (reader.heldElsewhereCalls > 0) {
                --reader.heldElsewhereCalls;
                return TVX_ERR_EXCLU_AILLEURS;
            }
            if (reader.exclusiveSession == *number) { // taken again by its holder: same handle
                *exclusivite = reader.exclusiveHandle;
                return TVX_OK;
            }
            // While another session holds the reader, this call fails until FinExclusivite or
            // FermerSession frees it.
            if (reader.exclusiveSession != 0) return TVX_ERR_EXCLU_AILLEURS;
            // Handles are numbered apart from sessions and skip any handle a reader still holds.
            const std::uint16_t handle = detail::NextNumber(state.lastHandle, [&](std::uint16_t h) {
                return std::any_of(state.readers.begin(), state.readers.end(),
                                   [h](const auto& entry) { return entry.second.exclusiveHandle == h; });
            });
            reader.exclusiveSession = *number;
            reader.exclusiveHandle = handle;
            *exclusivite = handle;
            return TVX_OK;
        });
}

// Handle 0 never matches, since 0 marks a free reader. An unknown handle gets
// TVX_ERR_SESSION_INCONNUE.
std::uint16_t FinExclusivite(std::uint16_t exclusivite)
{
    return detail::Answer(EntryPoint::FinExclusivite, "exclusivite=" + std::to_string(exclusivite),
                          [&](State& state) -> std::uint16_t {
                              for (auto& [name, reader] : state.readers) {
                                  if (exclusivite != 0 && reader.exclusiveHandle == exclusivite) {
                                      reader.exclusiveSession = reader.exclusiveHandle = 0;
                                      return TVX_OK;
                                  }
                              }
                              return TVX_ERR_SESSION_INCONNUE;
                          });
}

std::uint16_t EcritContexte(std::uint16_t type, std::uint16_t session, const std::uint8_t* contexte,
                            std::uint16_t* longueur)
{
    return detail::Answer(EntryPoint::EcritContexte,
                          "session=" + std::to_string(session) +
                              " longueur=" + (longueur ? std::to_string(*longueur) : std::string("(null)")),
                          [&](State& state) -> std::uint16_t {
                              // Writing needs no exclusivity. The context is kept per resource, so
                              // every session on that resource reads it back. A length of 0 stores
                              // an empty context, which is not the same as no context; anything
                              // over 4096 is refused.
                              if (type != kTorvexTypeContexte || contexte == nullptr || longueur == nullptr ||
                                  *longueur > kMaxContext)
                                  return TVX_ERR_PARAMETRE;
                              const Session* open = FindSession(state, session);
                              if (open == nullptr) return TVX_ERR_SESSION_INCONNUE;
                              detail::ReaderOf(state, open->resource).context = Bytes(contexte, contexte + *longueur);
                              return TVX_OK;
                          });
}

std::uint16_t LitContexte(std::uint16_t type, std::uint16_t session, std::uint8_t* contexte, std::uint16_t* longueur)
{
    return detail::Answer(EntryPoint::LitContexte,
                          "session=" + std::to_string(session) +
                              " capacite=" + (longueur ? std::to_string(*longueur) : std::string("(null)")),
                          [&](State& state) -> std::uint16_t {
                              // *longueur is the capacity on entry and the context length on
                              // return. With a 1075-byte context and a capacity of 1000, nothing
                              // is copied and 1075 comes back.
                              if (type != kTorvexTypeContexte || contexte == nullptr || longueur == nullptr)
                                  return TVX_ERR_PARAMETRE;
                              const Session* open = FindSession(state, session);
                              if (open == nullptr) return TVX_ERR_SESSION_INCONNUE;
                              const auto& stored = detail::ReaderOf(state, open->resource).context;
                              // A resource never written, or cleared by RestartManager, has no
                              // context.
                              if (!stored) return TVX_ERR_CONTEXTE_ABSENT;
                              if (stored->size() > *longueur) { // nothing copied; the length needed is given back
                                  *longueur = static_cast<std::uint16_t>(stored->size());
                                  return TVX_ERR_TAMPON_TROP_PETIT;
                              }
                              std::copy(stored->begin(), stored->end(), contexte);
                              *longueur = static_cast<std::uint16_t>(stored->size());
                              return TVX_OK;
                          });
}

} // namespace sim::torvex::entry

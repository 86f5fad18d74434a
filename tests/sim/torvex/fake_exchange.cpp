// The reader model behind Echange: one exchange message in, [CR, state, counter, data] out.
#include <algorithm>
#include <string>

#include "tests/sim/torvex/fake_entries.h"
#include "tests/sim/torvex/fake_state.h"

namespace sim::torvex::entry {

using detail::Reader;
using detail::State;

namespace {

// Commands (request byte 2) and response codes (response byte 0) of the exchange message.
enum : std::uint8_t { kInstructionIn = 0, kInstructionOut = 1, kPowerOn = 20, kPowerOff = 21, kPresence = 22 };
// These codes go in response byte 0. kCrBadRequest and kCrForbidden are sent alone, one byte long;
// every other code comes through Reply, followed by the state and counter.
enum : std::uint8_t {
    kCrDone = 0,
    kCrBadRequest = 2,
    kCrForbidden = 3,
    kCrMute = 17,
    kCrPoweredOff = 18,
    kCrBadLength = 19,
    kCrCardChanged = 22,
    kCrAbsent = 23,
};

// A code other than TVX_OK makes Echange return that code and write no response.
struct Outcome {
    std::uint16_t code = TVX_OK;
    Bytes response;
};

// Builds [cr, state, counter, data...] after a refresh, so a card torn during the command shows as
// absent with its counter already advanced. A powered card answering 90 00 gives kCrDone, 3,
// counter, 0x90, 0x00.
Outcome Reply(std::uint8_t cr, Reader& reader, const Bytes& data = {})
{
    Outcome outcome;
    const std::uint8_t state = detail::RefreshState(reader);
    outcome.response = {cr, state, reader.counter};
    outcome.response.insert(outcome.response.end(), data.begin(), data.end());
    return outcome;
}

// An empty reader gives kCrDone with state 0 and no ATR. A mute card sends its ATR with kCrMute
// but ends powered off. The counter moves only when the powered flag really changes, so powering
// an already powered card is not counted.
Outcome PowerOn(Reader& reader)
{
    if (detail::RefreshState(reader) == 0) return Reply(kCrDone, reader);
    if (reader.card->IsMute()) { // the card gives its ATR but answers nothing: left unpowered
        reader.card->PowerOff();
        if (reader.powered) {
            reader.powered = false;
            detail::CountStateChange(reader);
        }
        return Reply(kCrMute, reader, reader.card->Atr());
    }
    reader.card->PowerOn();
    if (!reader.powered) {
        reader.powered = true;
        detail::CountStateChange(reader);
    }
    return Reply(kCrDone, reader, reader.card->Atr());
}

// The request must be exactly 4 bytes. Byte 3 picks the code: 1 gives kCrDone, 0 gives
// kCrPoweredOff, and any other value gives kCrBadRequest without touching the card.
Outcome PowerOff(Reader& reader, const Bytes& request)
{
    if (request.size() != 4) return {TVX_ERR_PARAMETRE, {}};
    const std::uint8_t ownPowerOff = request[3];
    if (ownPowerOff > 1) return {TVX_OK, {kCrBadRequest}};
    if (detail::RefreshState(reader) == 0) return Reply(kCrDone, reader);
    reader.card->PowerOff();
    if (reader.powered) {
        reader.powered = false;
        detail::CountStateChange(reader);
    }
    return Reply(ownPowerOff ? kCrDone : kCrPoweredOff, reader);
}

// Checks run in this order: counter, missing data, absent card, unpowered card. Byte 3 set to 0
// skips the counter check; any other value must equal the current counter, so a command that names
// an old counter after a card change gets kCrCardChanged.
Outcome Instruction(Reader& reader, const Bytes& request)
{
    if (request.size() < 4) return {TVX_ERR_PARAMETRE, {}};
    const std::uint8_t expectedCounter = request[3];
    const std::uint8_t state = detail::RefreshState(reader);
    if (expectedCounter != 0 && expectedCounter != reader.counter) return Reply(kCrCardChanged, reader);
    if (request.size() == 4) return Reply(kCrBadLength, reader);
    if (state == 0) return Reply(kCrAbsent, reader);
    if (state == 1) return Reply(kCrMute, reader);
    Bytes apdu(request.begin() + 4, request.end());
    // A header with P3 = 0 and no data is a case-1 command: the card sees 4 bytes.
    if (request[2] == kInstructionIn && apdu.size() == 5 && apdu[4] == 0) apdu.resize(4);
    const auto answer = reader.card->Transmit(apdu);
    // No answer counts as kCrAbsent when the card was torn during the command, otherwise kCrMute;
    // the refresh in Reply then records the tear.
    if (!answer) return Reply(reader.card->IsTorn() ? kCrAbsent : kCrMute, reader);
    return Reply(kCrDone, reader, *answer);
}

// Echange has already checked for at least 3 request bytes. A non-zero byte 0 is refused before
// the command byte is read.
Outcome Exchange(Reader& reader, const Bytes& request)
{
    if (request[0] != 0) return {TVX_OK, {kCrForbidden}};
    switch (request[2]) {
    case kInstructionIn:
    case kInstructionOut: return Instruction(reader, request);
    case kPowerOn: return PowerOn(reader);
    case kPowerOff: return PowerOff(reader, request);
    case kPresence: return Reply(kCrDone, reader);
    default: return {TVX_OK, {kCrBadRequest}};
    }
}

// The coupler and command bytes are read only when the length shows at least three, so a malformed
// call can still be logged.
std::string Describe(std::uint16_t session, const std::uint8_t* requete, const std::uint32_t* longueur)
{
    std::string text = "session=" + std::to_string(session);
    if (requete != nullptr && longueur != nullptr && *longueur >= 3)
        text += " coupleur=" + std::to_string(requete[1]) + " commande=" + std::to_string(requete[2]);
    return text;
}

} // namespace

std::uint16_t Echange(std::uint16_t session, std::uint16_t zero, const std::uint8_t* requete,
                      std::uint32_t* longueurRequete, std::uint8_t* reponse, std::uint32_t* longueurReponse)
{
    return detail::Answer(
        EntryPoint::Echange, Describe(session, requete, longueurRequete), [&](State& state) -> std::uint16_t {
            // Arguments are checked first, then the session, then exclusivity: the session must
            // hold its resource's exclusivity. The buffer must fit the 3-byte header before the
            // card is reached.
            if (zero != 0 || requete == nullptr || longueurRequete == nullptr || reponse == nullptr ||
                longueurReponse == nullptr || *longueurRequete < 3 || *longueurRequete > kTorvexTailleEchange)
                return TVX_ERR_PARAMETRE;
            const auto open = state.sessions.find(session);
            if (open == state.sessions.end()) return TVX_ERR_SESSION_INCONNUE;
            Reader& reader = detail::ReaderOf(state, open->second.resource);
            if (reader.exclusiveSession != session) return TVX_ERR_SANS_EXCLU;
            if (*longueurReponse < 3) return TVX_ERR_TAMPON_TROP_PETIT;

            const Outcome outcome = Exchange(reader, Bytes(requete, requete + *longueurRequete));
            if (outcome.code != TVX_OK) return outcome.code;
            // This check comes after the card has run the command, and the needed length is not
            // written back.
            if (outcome.response.size() > *longueurReponse) return TVX_ERR_TAMPON_TROP_PETIT;
            std::copy(outcome.response.begin(), outcome.response.end(), reponse);
            *longueurReponse = static_cast<std::uint32_t>(outcome.response.size());
            return TVX_OK;
        });
}

} // namespace sim::torvex::entry

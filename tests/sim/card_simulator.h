// The card side of our tests: one interface for every simulated card.
//
// A simulator plays the whole card side of T=0 at the APDU level: it answers a
// command APDU (4-byte case 1, or a 5-byte header with its data) with response data
// and SW1 SW2, exactly as a real card answers once the reader has handled the
// procedure bytes. No GET RESPONSE or 6Cxx re-issue is done for the caller.
//
// Hosts (the fake PC/SC, the simulated-reader driver for pcscd) call PowerOn, Reset,
// PowerOff and Transmit; tests drive faults and read the APDU log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

// One command as the card saw it, and what it answered (empty when it answered nothing).
struct ApduExchange {
    Bytes command;
    Bytes response;
};

class CardSimulator {
public:
    explicit CardSimulator(Bytes atr) : atr_(std::move(atr)) {}
    virtual ~CardSimulator() = default;
    CardSimulator(const CardSimulator&) = delete;
    CardSimulator& operator=(const CardSimulator&) = delete;

    // The answer to reset (at most 33 bytes). A mute card still has one.
    const Bytes& Atr() const { return atr_; }

    // Power events. Each of them clears the card's volatile state (current files,
    // security environment, pending response, PIN verified) and the one-shot faults.
    void PowerOn();
    void Reset();
    void PowerOff();
    bool IsPowered() const { return powered_; }

    // Sends one command APDU to the powered card. Returns its response (data then
    // SW1 SW2), or nullopt when the card does not answer (mute, unpowered, or torn).
    std::optional<Bytes> Transmit(const Bytes& command);

    // Every command the card received since the last ClearLog, with its answer.
    const std::vector<ApduExchange>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }

    // ----- injected faults -----
    // A mute card answers no command (its ATR is still given).
    void SetMute(bool mute) { mute_ = mute; }
    bool IsMute() const { return mute_; }
    // The next command tears the card away: nothing is answered and IsTorn() turns
    // true, which the host shows as a removed card. Cleared by ClearTorn (reinsertion).
    void TearOnNextCommand() { tearNext_ = true; }
    // The same after `commands` more commands went through (0: the next one), so that
    // a test can pull the card at any step of a sequence.
    void TearAfterCommands(std::size_t commands) { tearAfter_ = commands; }
    bool IsTorn() const { return torn_; }
    void ClearTorn() { torn_ = false; }
    // The next command is answered with this status word only, and not processed.
    void ForceStatusWordOnce(std::uint16_t sw) { forcedSw_ = sw; }
    // The next answer is cut to `length` bytes (a short answer) ...
    void TruncateNextAnswer(std::size_t length) { truncateTo_ = length; }
    // ... or has `extra` bytes (value 0x00) inserted before its status word.
    void ExtendNextAnswer(std::size_t extra) { extendBy_ = extra; }

protected:
    // The card's own processing of one command; `command` holds at least 4 bytes.
    virtual Bytes Process(const Bytes& command) = 0;
    // Clears the volatile state; called on every power event.
    virtual void ResetVolatileState() = 0;

    static Bytes StatusWord(std::uint16_t sw)
    {
        return Bytes{static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw & 0xFF)};
    }

private:
    Bytes atr_;
    bool powered_ = false;
    bool mute_ = false;
    bool tearNext_ = false;
    std::optional<std::size_t> tearAfter_;
    bool torn_ = false;
    std::optional<std::uint16_t> forcedSw_;
    std::optional<std::size_t> truncateTo_;
    std::optional<std::size_t> extendBy_;
    std::vector<ApduExchange> log_;
};

// A card of no family we know: it answers 6E 00 to every class and 6D 00 never;
// recognition must leave it unknown.
class UnknownCard : public CardSimulator {
public:
    explicit UnknownCard(Bytes atr) : CardSimulator(std::move(atr)) {}

protected:
    Bytes Process(const Bytes&) override { return StatusWord(0x6E00); }
    void ResetVolatileState() override {}
};

// Loads a card image fixture (see tests/sim/card_image.h) and builds the simulator of
// its family. Throws std::runtime_error with the reason on a bad fixture.
std::unique_ptr<CardSimulator> LoadCard(const std::string& fixturePath);

} // namespace sim

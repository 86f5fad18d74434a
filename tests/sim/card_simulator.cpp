/*
 * Implements the shared power handling and the Transmit pipeline. A command is refused when the
 * card is unpowered or torn; otherwise it goes through the tear countdown and the mute check. It
 * is then answered by a forced status word, the length check or the card's Process. Extension and
 * truncation follow, and every answered or torn command is logged.
 */
#include "tests/sim/card_simulator.h"

namespace sim {

void CardSimulator::PowerOn()
{
    powered_ = true;
    ResetVolatileState();
    forcedSw_.reset();
    truncateTo_.reset();
    extendBy_.reset();
}

void CardSimulator::Reset()
{
    PowerOn();
}

void CardSimulator::PowerOff()
{
    // Unlike PowerOn, this leaves a forced status word, a truncation or an extension pending.
    powered_ = false;
    ResetVolatileState();
}

std::optional<Bytes> CardSimulator::Transmit(const Bytes& command)
{
    if (!powered_ || torn_) return std::nullopt;
    if (tearAfter_) {
        if (*tearAfter_ == 0) {
            tearNext_ = true;
            tearAfter_.reset();
        } else {
            // TearAfterCommands(1) lets one command through, reaching 0, and tears the next one; 0
            // tears the very next command.
            --*tearAfter_;
        }
    }
    if (tearNext_) {
        tearNext_ = false;
        torn_ = true;
        powered_ = false;
        ResetVolatileState();
        log_.push_back({command, {}});
        return std::nullopt;
    }
    if (mute_) {
        log_.push_back({command, {}});
        return std::nullopt;
    }
    Bytes response;
    if (forcedSw_) {
        response = StatusWord(*forcedSw_);
        forcedSw_.reset();
    } else if (command.size() < 4) {
        response = StatusWord(0x6700);
    } else {
        response = Process(command);
    }
    // A response shorter than 2 bytes leaves the extension pending for a later answer.
    if (extendBy_ && response.size() >= 2) {
        response.insert(response.end() - 2, *extendBy_, 0x00);
        extendBy_.reset();
    }
    // Truncation runs after extension, so both can apply to the same answer.
    if (truncateTo_) {
        if (response.size() > *truncateTo_) response.resize(*truncateTo_);
        truncateTo_.reset();
    }
    log_.push_back({command, response});
    return response;
}

} // namespace sim

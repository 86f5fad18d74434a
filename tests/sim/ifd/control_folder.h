// The test side of a simulated reader's control folder (see control_files.h):
// inserts and pulls cards, injects faults and reads the reader's APDU log.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sim::ifd {

class ControlFolder {
public:
    explicit ControlFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}
    const std::filesystem::path& Dir() const { return dir_; }

    // Inserts a copy of the card image `fixture` (a new card, even when the same
    // image is inserted again). Throws std::runtime_error when it cannot be copied.
    void InsertCard(const std::filesystem::path& fixture) const;
    void RemoveCard() const;
    bool HasCard() const;

    void SetMute(bool mute) const;
    void TearOnNextCommand() const;
    void TearAfterCommands(std::size_t commands) const;
    void ForceStatusWordOnce(std::uint16_t sw) const;
    void TruncateNextAnswer(std::size_t length) const;
    void ExtendNextAnswer(std::size_t extra) const;
    // Every command waits `delay` before its answer until ClearCommandDelay.
    void SetCommandDelay(std::chrono::milliseconds delay) const;
    void ClearCommandDelay() const;
    void SetChannelId(std::uint32_t channelId) const;
    void ClearChannelId() const;

    // The driver's log lines: "power-up <ATR>", "power-up (no answer)", "reset <ATR>",
    // "power-down", "> <command>", "< <answer>", "< (no answer)", "< (card torn away)".
    std::vector<std::string> ApduLog() const;
    // Only the "> " and "< " lines: what the card was sent and answered.
    std::vector<std::string> Exchanges() const;
    void ClearApduLog() const;
    // What the driver could not use (a bad card image or marker), one line each.
    std::vector<std::string> Errors() const;

    // Creates the folder when needed and removes everything in it: no card, no fault.
    void Reset() const;

private:
    void WriteAtomically(const char* name, const std::string& contents) const;
    void Remove(const char* name) const;
    std::vector<std::string> Lines(const char* name) const;

    std::filesystem::path dir_;
};

} // namespace sim::ifd

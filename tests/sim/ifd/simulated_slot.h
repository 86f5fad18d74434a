// One simulated reader slot: follows its control folder (see control_files.h),
// hosts the card simulator of the card image found there, applies the injected
// faults and writes the reader's APDU log. Free of PC/SC types, so that it is
// tested without pcscd; ifd_handler.cpp maps it onto the driver interface.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/sim/card_simulator.h"

namespace sim::ifd {

// What tells one card file from the next: a file renamed in is a new card.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t mtimeNs = 0;
    off_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

class SimulatedSlot {
public:
    // A USB channel (type 0x0020) numbered `channelNumber` unless the folder says otherwise.
    SimulatedSlot(std::filesystem::path controlDir, std::uint16_t channelNumber);
    ~SimulatedSlot();
    SimulatedSlot(const SimulatedSlot&) = delete;
    SimulatedSlot& operator=(const SimulatedSlot&) = delete;

    const std::filesystem::path& ControlDir() const { return controlDir_; }

    // The presence poll. A card replaced between two polls reads absent once, so
    // that the resource manager sees a removal and an insertion.
    bool PollPresence();
    // Presence without taking part in the poll's removal/insertion sequence.
    bool CardPresent();

    // Powers the card up (a warm reset of a powered card behaves the same for the
    // simulators). The ATR, or nullopt when no card is in or it does not answer.
    std::optional<Bytes> PowerUp();
    std::optional<Bytes> WarmReset();
    void PowerDown();
    bool IsPowered();
    // The ATR of the powered card; empty when no card is powered.
    Bytes CurrentAtr();

    std::uint32_t ChannelId() const;

    // How long to wait before answering the next command (the "delay" file); zero
    // without one. The driver waits outside its lock, so that other readers go on.
    std::chrono::milliseconds CommandDelay();

    enum class Outcome { kAnswered, kNoCard, kNoAnswer };
    struct Exchange {
        Outcome outcome;
        Bytes response;
    };
    Exchange Transmit(const Bytes& command);

private:
    void Refresh();
    void Load(const FileStamp& stamp);
    void DropCard();
    void ApplyOneShotFaults();
    bool CardUsable() const;
    std::optional<Bytes> Power(const char* event);
    void Log(const std::string& line) const;
    void ReportError(const std::string& message) const;
    std::filesystem::path File(const char* name) const { return controlDir_ / name; }

    std::filesystem::path controlDir_;
    std::uint16_t channelNumber_;
    std::unique_ptr<CardSimulator> card_;
    FileStamp loadedStamp_;
    bool builtMute_ = false;                   // a card image of the mute family
    bool swapPending_ = false;                 // a replaced card waits for the next presence poll
    std::optional<FileStamp> failedStamp_;     // a card file that could not be loaded
    std::optional<std::string> reportedDelay_; // bad "delay" content already reported
};

} // namespace sim::ifd

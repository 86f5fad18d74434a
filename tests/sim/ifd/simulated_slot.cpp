/*
 * Drives one simulated slot from the files in its control folder. Every public call except
 * ChannelId and CommandDelay starts with Refresh. Refresh compares the card file's device, inode,
 * mtime and size with the stamp of the loaded card. It drops a card whose file changed or
 * vanished. It loads a new image unless a replacement still waits for the presence poll or that
 * same file failed before. Power and Transmit calls then act on the hosted CardSimulator, and
 * one-shot fault markers are used up just before a command. Events go to the APDU log; bad marker
 * contents go to the error log and stderr.
 */
#include "tests/sim/ifd/simulated_slot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <exception>

#include "tests/sim/card_image.h"
#include "tests/sim/ifd/control_files.h"

namespace sim::ifd {
namespace {

// High half of the default channel id: slot number 3 gives 0x00200003.
constexpr std::uint32_t kUsbChannelType = 0x0020;
// Marker files hold a number or a status word: anything longer is not ours.
constexpr std::size_t kMarkerMaxBytes = 64;

// The nanosecond mtime, inode and size together catch a rewrite within the same second and a file
// renamed in. Anything but a regular file counts as no card.
std::optional<FileStamp> StampOf(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileStamp{info.st_dev, info.st_ino,
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                     info.st_size};
}

bool Exists(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The first bytes of a small file with surrounding blanks stripped, or nullopt when absent.
std::optional<std::string> ReadMarker(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[kMarkerMaxBytes];
    // A single read of at most 64 bytes; longer content is cut there, and a failed read gives
    // empty text.
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    std::string text(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    const auto first = text.find_first_not_of(" \t\r\n");
    // A file that exists but is blank gives an empty string, not nullopt; for the tear marker that
    // means "the next command".
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Reads a one-shot marker and removes it, so that it fires once.
std::optional<std::string> TakeMarker(const std::filesystem::path& path)
{
    auto text = ReadMarker(path);
    // Deleted only when it was there to read, so each marker written acts once.
    if (text) ::unlink(path.c_str());
    return text;
}

template <typename T>
std::optional<T> ParseNumber(const std::string& text, int base)
{
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must parse. "20ms", "2.5" and "" are refused, "-5" is refused for unsigned
    // types, and so is any value beyond T, such as 70000 for uint16_t.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

void AppendLine(const std::filesystem::path& path, const std::string& line)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = line + "\n";
    // The log is best effort: a failed open or write is dropped without a report.
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

} // namespace

SimulatedSlot::SimulatedSlot(std::filesystem::path controlDir, std::uint16_t channelNumber)
    : controlDir_(std::move(controlDir)), channelNumber_(channelNumber)
{}

SimulatedSlot::~SimulatedSlot() = default;

void SimulatedSlot::Refresh()
{
    const std::optional<FileStamp> stamp = StampOf(File(kCardFile));
    // A loaded card whose file changed or vanished is dropped. When another file already stands in
    // its place, swapPending_ holds it back until PollPresence has reported one absence.
    if (card_ && stamp != loadedStamp_) {
        DropCard();
        if (stamp) swapPending_ = true;
    }
    // A stamp that failed to load is not retried, so a bad image is reported once. Any rewrite
    // gives a new stamp and a new try.
    if (!card_ && stamp && !swapPending_ && stamp != failedStamp_) Load(*stamp);
    // Reapplied on every refresh: a mute image stays mute, and the mute marker silences any card
    // only while the file exists.
    if (card_) card_->SetMute(builtMute_ || Exists(File(kMuteFile)));
}

void SimulatedSlot::Load(const FileStamp& stamp)
{
    try {
        card_ = LoadCard(File(kCardFile).string());
        loadedStamp_ = stamp;
        builtMute_ = card_->IsMute();
        failedStamp_.reset();
    } catch (const std::exception& error) {
        card_.reset();
        failedStamp_ = stamp;
        ReportError(std::string("card not inserted: ") + error.what());
    }
}

void SimulatedSlot::DropCard()
{
    card_.reset();
    builtMute_ = false;
}

bool SimulatedSlot::CardUsable() const
{
    // A torn card counts as gone, even though its simulator object stays until the card file
    // changes.
    return card_ && !card_->IsTorn();
}

bool SimulatedSlot::PollPresence()
{
    Refresh();
    // Only the poll clears the pending swap. It reads absent this once, and the next poll's
    // Refresh loads the new card.
    if (swapPending_) {
        swapPending_ = false;
        return false;
    }
    return CardUsable();
}

bool SimulatedSlot::CardPresent()
{
    Refresh();
    return CardUsable();
}

std::optional<Bytes> SimulatedSlot::Power(const char* event)
{
    Refresh();
    if (!CardUsable()) return std::nullopt;
    // The card is powered off here, so IsPowered reads false and Transmit answers kNoAnswer
    // afterwards.
    if (card_->IsMute()) {
        // A card that does not answer the reset: the reader gets no ATR.
        card_->PowerOff();
        Log(std::string(event) + " (no answer)");
        return std::nullopt;
    }
    card_->PowerOn();
    Log(std::string(event) + " " + ToHex(card_->Atr()));
    return card_->Atr();
}

std::optional<Bytes> SimulatedSlot::PowerUp()
{
    return Power("power-up");
}

std::optional<Bytes> SimulatedSlot::WarmReset()
{
    return Power("reset");
}

void SimulatedSlot::PowerDown()
{
    Refresh();
    if (!card_) return;
    card_->PowerOff();
    Log("power-down");
}

bool SimulatedSlot::IsPowered()
{
    Refresh();
    return CardUsable() && card_->IsPowered();
}

Bytes SimulatedSlot::CurrentAtr()
{
    // IsPowered runs Refresh and checks card_, so card_ is not null when Atr() is called.
    return IsPowered() ? card_->Atr() : Bytes{};
}

std::uint32_t SimulatedSlot::ChannelId() const
{
    // A channel-id marker overrides the default. A bad value is reported on every call and falls
    // back to the default.
    if (const auto text = ReadMarker(File(kChannelIdFile))) {
        if (const auto value = ParseNumber<std::uint32_t>(*text, 16)) return *value;
        ReportError("channel-id is not a hexadecimal 32-bit value: " + *text);
    }
    // With channelNumber_ 3: (0x0020 << 16) | 3 = 0x00200003.
    return (kUsbChannelType << 16) | channelNumber_;
}

std::chrono::milliseconds SimulatedSlot::CommandDelay()
{
    const auto text = ReadMarker(File(kDelayFile));
    if (!text) {
        reportedDelay_.reset();
        return std::chrono::milliseconds(0);
    }
    const auto value = ParseNumber<unsigned>(*text, 10);
    // kMaxDelayMs itself is accepted. Values above it, and text that does not fit in unsigned,
    // fall through to the report.
    if (value && *value <= kMaxDelayMs) {
        reportedDelay_.reset();
        return std::chrono::milliseconds(*value);
    }
    // Read before every command: report a bad value once, not once per command.
    if (*text != reportedDelay_) {
        ReportError("delay is not a decimal count of milliseconds up to " + std::to_string(kMaxDelayMs) + ": " + *text);
        reportedDelay_ = *text;
    }
    return std::chrono::milliseconds(0);
}

void SimulatedSlot::ApplyOneShotFaults()
{
    // An empty tear file tears on the next command; a number tears after that many commands.
    if (const auto text = TakeMarker(File(kTearFile))) {
        if (text->empty())
            card_->TearOnNextCommand();
        else if (const auto commands = ParseNumber<std::size_t>(*text, 10))
            card_->TearAfterCommands(*commands);
        else
            ReportError("tear is not empty or a decimal count: " + *text);
    }
    if (const auto text = TakeMarker(File(kStatusWordFile))) {
        // Length is checked first, so "6A8" is refused even though it would parse.
        const auto sw = text->size() == 4 ? ParseNumber<std::uint16_t>(*text, 16) : std::nullopt;
        if (sw)
            card_->ForceStatusWordOnce(*sw);
        else
            ReportError("status-word is not four hexadecimal digits: " + *text);
    }
    if (const auto text = TakeMarker(File(kTruncateFile))) {
        if (const auto length = ParseNumber<std::size_t>(*text, 10))
            card_->TruncateNextAnswer(*length);
        else
            ReportError("truncate is not a decimal length: " + *text);
    }
    if (const auto text = TakeMarker(File(kExtendFile))) {
        if (const auto extra = ParseNumber<std::uint16_t>(*text, 10))
            card_->ExtendNextAnswer(*extra);
        else
            ReportError("extend is not a decimal count up to 65535: " + *text);
    }
}

SimulatedSlot::Exchange SimulatedSlot::Transmit(const Bytes& command)
{
    Refresh();
    if (!CardUsable()) return {Outcome::kNoCard, {}};
    if (!card_->IsPowered()) return {Outcome::kNoAnswer, {}}; // nothing reaches an unpowered card
    // Markers are used up only when a command reaches a powered card, so they wait through empty
    // or unpowered periods.
    ApplyOneShotFaults();
    const std::optional<Bytes> response = card_->Transmit(command);
    card_->ClearLog(); // the file below is the log; the simulator's own would only grow
    Log("> " + ToHex(command));
    if (!response) {
        Log(card_->IsTorn() ? "< (card torn away)" : "< (no answer)");
        // A tear during this command reads as the card pulled out (kNoCard); a mute card reads as
        // kNoAnswer.
        return {card_->IsTorn() ? Outcome::kNoCard : Outcome::kNoAnswer, {}};
    }
    Log("< " + ToHex(*response));
    return {Outcome::kAnswered, *response};
}

void SimulatedSlot::Log(const std::string& line) const
{
    AppendLine(File(kApduLogFile), line);
}

void SimulatedSlot::ReportError(const std::string& message) const
{
    AppendLine(File(kErrorLogFile), message);
    // The control folder is in the prefix, so messages from several readers on stderr can be told
    // apart.
    std::fprintf(stderr, "ifd_cardsim %s: %s\n", controlDir_.c_str(), message.c_str());
}

} // namespace sim::ifd

/*
 * Drives a simulated reader from the test side by writing, removing and reading plain files in one
 * folder that the driver polls. Every setting goes through WriteAtomically, which writes a hidden
 * temporary file and renames it over the target, so the driver sees either the old file or the
 * whole new one. Clearing a setting removes its file. The log readers return the driver's
 * line-based files, and Reset empties the folder between tests.
 */
#include "tests/sim/ifd/control_folder.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/sim/ifd/control_files.h"

namespace sim::ifd {

void ControlFolder::WriteAtomically(const char* name, const std::string& contents) const
{
    // The driver polls the folder: a file appears whole, by rename, or not at all.
    const std::filesystem::path temporary = dir_ / (std::string(".") + name + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << contents;
        // A failed flush throws before the rename, so a partial write never replaces the target;
        // the temporary file is left behind.
        if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
    }
    // The renamed file keeps the temporary file's new inode, which is why inserting the same image
    // again counts as a new card.
    std::filesystem::rename(temporary, dir_ / name);
}

void ControlFolder::Remove(const char* name) const
{
    // A missing file is not an error, so clearing a setting that was never set does nothing.
    std::error_code ignored;
    std::filesystem::remove(dir_ / name, ignored);
}

std::vector<std::string> ControlFolder::Lines(const char* name) const
{
    std::vector<std::string> lines;
    // A log the driver has not written yet gives no lines instead of throwing.
    std::ifstream in(dir_ / name, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void ControlFolder::InsertCard(const std::filesystem::path& fixture) const
{
    std::ifstream in(fixture, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read card image " + fixture.string());
    std::ostringstream image;
    // The whole fixture is copied, so later changes to the fixture do not touch the inserted card.
    image << in.rdbuf();
    WriteAtomically(kCardFile, image.str());
}

void ControlFolder::RemoveCard() const
{
    Remove(kCardFile);
}

bool ControlFolder::HasCard() const
{
    return std::filesystem::exists(dir_ / kCardFile);
}

void ControlFolder::SetMute(bool mute) const
{
    if (mute)
        WriteAtomically(kMuteFile, "");
    else
        Remove(kMuteFile);
}

void ControlFolder::TearOnNextCommand() const
{
    WriteAtomically(kTearFile, "");
}

void ControlFolder::TearAfterCommands(std::size_t commands) const
{
    WriteAtomically(kTearFile, std::to_string(commands));
}

void ControlFolder::ForceStatusWordOnce(std::uint16_t sw) const
{
    char text[5];
    // For example, 0x6A82 becomes "6A82"; five chars hold the four digits plus the terminator.
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(sw));
    WriteAtomically(kStatusWordFile, text);
}

void ControlFolder::TruncateNextAnswer(std::size_t length) const
{
    WriteAtomically(kTruncateFile, std::to_string(length));
}

void ControlFolder::ExtendNextAnswer(std::size_t extra) const
{
    WriteAtomically(kExtendFile, std::to_string(extra));
}

void ControlFolder::SetCommandDelay(std::chrono::milliseconds delay) const
{
    WriteAtomically(kDelayFile, std::to_string(delay.count()));
}

void ControlFolder::ClearCommandDelay() const
{
    Remove(kDelayFile);
}

void ControlFolder::SetChannelId(std::uint32_t channelId) const
{
    char text[9];
    // Always eight digits: 0x10002 becomes "00010002".
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(channelId));
    WriteAtomically(kChannelIdFile, text);
}

void ControlFolder::ClearChannelId() const
{
    Remove(kChannelIdFile);
}

std::vector<std::string> ControlFolder::ApduLog() const
{
    return Lines(kApduLogFile);
}

std::vector<std::string> ControlFolder::Exchanges() const
{
    std::vector<std::string> exchanges;
    for (auto& line : ApduLog()) {
        // Event lines such as "power-up ..." or "power-down" are dropped.
        if (line.starts_with("> ") || line.starts_with("< ")) exchanges.push_back(std::move(line));
    }
    return exchanges;
}

void ControlFolder::ClearApduLog() const
{
    Remove(kApduLogFile);
}

std::vector<std::string> ControlFolder::Errors() const
{
    return Lines(kErrorLogFile);
}

void ControlFolder::Reset() const
{
    // The folder is kept and only its entries are removed, so the DEVICENAME pcscd was given stays
    // a folder. This also clears both logs.
    std::filesystem::create_directories(dir_);
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) std::filesystem::remove_all(entry.path());
}

} // namespace sim::ifd

/*
 * Builds an in-memory file tree for a simulated card from the image's file sections and answers
 * lookups against it. FromImage turns each section's path into two-byte identifiers, walks the DFs
 * already declared to find the parent, and appends the file to a flat vector in which each entry
 * records its parent's index. Index 0 is the master file, so a DF has to be declared in an earlier
 * section than any file below it. Resolve maps a selected identifier to an index, SituationFiles
 * lists certain EFs under the MF, and Header builds the 20-byte answer for an index.
 */
#include "tests/sim/cps/cps_files.h"

#include <stdexcept>
#include <string>

namespace sim {
namespace {

// Only an EF with this identifier gets the remaining PIN tries in its header.
constexpr std::uint16_t kPinFile = 0x0000;

std::uint16_t ParseFid(const std::string& text, const std::string& where)
{
    const Bytes bytes = Hex(text);
    if (bytes.size() != 2) throw std::runtime_error(where + ": file identifier '" + text + "' is not 2 bytes");
    // The two decoded bytes are read big-endian: bytes 2F and 00 become 0x2F00.
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty parts are kept, so "7F01/" gives "7F01" and "", and a stray slash reaches ParseFid
    // instead of being skipped.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

std::size_t ParseSize(const std::string& text, const std::string& where)
{
    std::size_t size = 0;
    // Six digits allow at most 999999, so the sum below cannot overflow; FromImage applies the
    // 65535 limit afterwards.
    if (text.empty() || text.size() > 6) throw std::runtime_error(where + ": bad size '" + text + "'");
    for (char c : text) {
        if (c < '0' || c > '9') throw std::runtime_error(where + ": bad size '" + text + "'");
        size = size * 10 + static_cast<std::size_t>(c - '0');
    }
    return size;
}

CpsFileKind ParseKind(const std::string& text, const std::string& where)
{
    if (text == "mf") return CpsFileKind::Mf;
    if (text == "df") return CpsFileKind::Df;
    if (text == "ef") return CpsFileKind::Ef;
    throw std::runtime_error(where + ": unknown file type '" + text + "'");
}

} // namespace

CpsFileTree CpsFileTree::FromImage(const CardImage& image)
{
    CpsFileTree tree;
    // The MF is preset at index 0 with status 01 and no content, so files can hang under it even
    // when the image has no 3F00 section.
    tree.files_.push_back(CpsFile{kMasterFile, CpsFileKind::Mf, -1, {}, 0x01, false});
    for (const ImageSection* section : image.SectionsOf("file")) {
        const std::string where = image.sourcePath + ": [file " + section->name + "]";
        std::vector<std::string> path = SplitPath(section->name);
        // A leading 3F00 is optional: "3F00/7F01" and "7F01" name the same file, and "3F00" alone
        // leaves an empty path, meaning the MF itself.
        if (!path.empty() && ParseFid(path.front(), where) == kMasterFile) path.erase(path.begin());

        CpsFile file;
        int parent = -1;
        if (path.empty()) {
            // Starting from a copy keeps the MF's fid 3F00, its parent -1 and its current status
            // unless the section sets them.
            file = tree.files_[kMf];
        } else {
            parent = kMf;
            // Every part but the last must be a DF already under the previous part, and sections
            // are read in image order, so a DF declared later is not found.
            for (std::size_t i = 0; i + 1 < path.size(); ++i) {
                const auto dir = tree.Child(parent, ParseFid(path[i], where));
                if (!dir || tree.files_[static_cast<std::size_t>(*dir)].kind != CpsFileKind::Df)
                    throw std::runtime_error(where + ": " + path[i] + " is not a declared df");
                parent = *dir;
            }
            file.fid = ParseFid(path.back(), where);
            file.parent = parent;
            if (tree.Child(parent, file.fid)) throw std::runtime_error(where + ": declared twice");
        }
        file.kind = path.empty() ? CpsFileKind::Mf : ParseKind(section->GetOr("type", "ef"), where);
        if (!path.empty() && file.kind == CpsFileKind::Mf) throw std::runtime_error(where + ": only 3F00 is the mf");

        Bytes data;
        // All data lines are joined in order: "01 02" followed by "03" gives 01 02 03.
        for (const auto& [key, value] : section->entries) {
            if (key != "data") continue;
            const Bytes part = Hex(value);
            data.insert(data.end(), part.begin(), part.end());
        }
        std::size_t size = data.size();
        // With 3 data bytes and size 600 the content is 600 bytes, of which the last 597 are 00. A
        // size below the data length throws rather than truncating.
        if (auto announced = section->Find("size")) size = ParseSize(*announced, where);
        if (size < data.size() || size > 0xFFFF)
            throw std::runtime_error(where + ": size " + std::to_string(size) + " does not hold the " +
                                     std::to_string(data.size()) + " data bytes or exceeds 65535");
        data.resize(size, 0x00);
        file.content = std::move(data);
        if (auto status = section->FindHex("status")) {
            if (status->size() != 1) throw std::runtime_error(where + ": status must be one byte");
            file.status = status->front();
        }
        // Any value other than exactly "yes" leaves the file unprotected.
        file.pinProtected = section->GetOr("pin_protected", "no") == "yes";

        // The MF is replaced in place so that index 0 stays the MF; every other file is appended,
        // so index order follows image order.
        if (path.empty())
            tree.files_[kMf] = std::move(file);
        else
            tree.files_.push_back(std::move(file));
    }
    return tree;
}

std::optional<int> CpsFileTree::Child(int dir, std::uint16_t fid) const
{
    // The scan starts at 1, so the MF (parent -1) never matches. FromImage's duplicate check
    // leaves at most one match.
    for (std::size_t i = 1; i < files_.size(); ++i)
        if (files_[i].parent == dir && files_[i].fid == fid) return static_cast<int>(i);
    return std::nullopt;
}

std::optional<int> CpsFileTree::Resolve(std::uint16_t fid, int currentDf, bool strict) const
{
    // In both modes 3F00 always resolves to the MF, before any child is looked at.
    if (fid == kMasterFile) return kMf;
    if (strict) {
        if (auto child = Child(currentDf, fid)) return child;
        const CpsFile& current = At(currentDf);
        // Strict mode lets the current DF select itself, and through the next line its own parent.
        // With current DF 7F01 under the MF, selecting 7F01 returns 7F01's index.
        if (current.fid == fid) return currentDf;
        if (current.parent >= 0 && At(current.parent).fid == fid) return current.parent;
        return std::nullopt;
    }
    // Lenient mode climbs parent links until the MF's -1, so the nearest level wins when the same
    // fid exists at several levels.
    for (int dir = currentDf; dir >= 0; dir = At(dir).parent)
        if (auto child = Child(dir, fid)) return child;
    return std::nullopt;
}

std::vector<std::uint16_t> CpsFileTree::SituationFiles() const
{
    std::vector<std::uint16_t> fids;
    for (const CpsFile& file : files_)
        if (file.parent == kMf && file.kind == CpsFileKind::Ef && (file.fid & 0xFFF0) == 0x4010)
            fids.push_back(file.fid);
    return fids;
}

Bytes CpsFileTree::Header(int index, std::uint8_t pinTriesLeft) const
{
    const CpsFile& file = At(index);
    // Bytes that are not set below stay 00.
    Bytes header(20, 0x00);
    // The size is stored big-endian in bytes 2 and 3; FromImage caps it at 65535, so it fits. For
    // example, 600 gives 02 58.
    header[2] = static_cast<std::uint8_t>(file.content.size() >> 8);
    header[3] = static_cast<std::uint8_t>(file.content.size() & 0xFF);
    header[4] = static_cast<std::uint8_t>(file.fid >> 8);
    header[5] = static_cast<std::uint8_t>(file.fid & 0xFF);
    // Byte 6 is the enum's own value: 01 for the MF, 02 for a DF, 04 for an EF.
    header[6] = static_cast<std::uint8_t>(file.kind);
    header[11] = file.status;
    if (file.kind == CpsFileKind::Ef && file.fid == kPinFile) header[14] = pinTriesLeft;
    return header;
}

} // namespace sim

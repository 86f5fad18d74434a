// The CPS file system: a master file, dedicated files and elementary files, each
// with the 20-byte header that the card hands out after a SELECT.
//
// Card image sections (see tests/sim/cards/README-cps.md):
//   [file 7F01/2F00]          # the path below the master file ("3F00" is the MF)
//   type   = df               # mf | df | ef (default ef)
//   data   = 79 0A 4F 08 ...  # repeated data lines are joined
//   size   = 600              # optional: the announced size (decimal), >= data;
//                             # bytes past the data read as 00
//   status = 01               # optional: header byte 11 (bit 0 = file valid)
//   pin_protected = yes       # optional: READ BINARY needs the PIN presented
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tests/sim/card_image.h"

namespace sim {

enum class CpsFileKind : std::uint8_t { Mf = 0x01, Df = 0x02, Ef = 0x04 };

struct CpsFile {
    std::uint16_t fid = 0;
    CpsFileKind kind = CpsFileKind::Ef;
    int parent = -1; // index in the tree; -1 for the master file
    Bytes content;   // exactly `size` bytes (data padded with 00)
    std::uint8_t status = 0x01;
    bool pinProtected = false;
};

class CpsFileTree {
public:
    static constexpr std::uint16_t kMasterFile = 0x3F00;
    static constexpr int kMf = 0;

    // Builds the tree from the image's [file ...] sections; throws std::runtime_error
    // naming the fixture on an inconsistent tree.
    static CpsFileTree FromImage(const CardImage& image);

    const CpsFile& At(int index) const { return files_.at(static_cast<std::size_t>(index)); }

    // The file a SELECT of `fid` reaches from the current DF. Lenient: the current
    // DF's children, then each ancestor's children up to the MF. Strict: only the
    // current DF's children, the current DF itself and its parent. 3F00 always.
    std::optional<int> Resolve(std::uint16_t fid, int currentDf, bool strict) const;

    // The elementary files 4010..401F directly under the MF, in image order.
    std::vector<std::uint16_t> SituationFiles() const;

    // The 20-byte GET RESPONSE header of a file; `pinTriesLeft` goes into byte 14
    // of the PIN file (0000).
    Bytes Header(int index, std::uint8_t pinTriesLeft) const;

private:
    std::optional<int> Child(int dir, std::uint16_t fid) const;
    std::vector<CpsFile> files_;
};

} // namespace sim

// The CPS, the health professional's card, at the APDU level (classes A0 and 80).
//
// Commands: SELECT A0 A4 00 00 02 fid (9F 14, the 20-byte header pending; 94 04 when
// not found), GET RESPONSE A0 C0 00 00 Le (exactly the pending length, else 67 00),
// READ BINARY A0 B0 P1 P2 Le on the current EF, VERIFY A0 20 00 01 08 block, and the
// situation list 80 A8 00 00 [00] (9F xx, fetched by GET RESPONSE, further answers
// chained by 9F yy on the GET RESPONSE itself). Other classes answer 6E 00, other
// instructions 6D 00. Commands that carry data answer SW1 SW2 only; the pending data
// is dropped by any command other than GET RESPONSE (a wrong Le keeps it).
//
// Card image keys (top level; files are described in cps_files.h):
//   pin = 1234                 # the PIN text; VERIFY compares it padded with FF to 8
//   pin_tries = 3              # tries left at load (maximum 3)
//   selection = lenient        # lenient | strict (see CpsFileTree::Resolve)
//   situations_per_answer = 16 # list entries per 9F answer (1..63)
//   situation_list = 40 10 50 00   # optional: the listed identifiers, instead of
//                                  # the situation files 4010..401F under the MF
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "tests/sim/card_image.h"
#include "tests/sim/card_simulator.h"
#include "tests/sim/cps/cps_files.h"

namespace sim {

struct CpsCardSetup {
    Bytes atr;
    CpsFileTree files;
    Bytes pinBlock; // the 8-byte VERIFY block that is accepted
    std::uint8_t pinTriesLeft = 3;
    bool strictSelection = false;
    std::size_t situationsPerAnswer = 16;
    std::vector<std::uint16_t> situationList;
};

// Reads a card image of family "cps"; throws std::runtime_error on a bad image.
CpsCardSetup ReadCpsCardSetup(const CardImage& image);

class CpsCard : public CardSimulator {
public:
    static constexpr std::uint8_t kMaxPinTries = 3;

    explicit CpsCard(CpsCardSetup setup);

    // ----- test hooks -----
    // The PIN counts as presented until the next power event: a PIN presented to
    // the test PKCS#11 module never reaches this card.
    void MarkPinVerified() { pinVerified_ = true; }
    bool IsPinVerified() const { return pinVerified_; }
    std::uint8_t PinTriesLeft() const { return pinTriesLeft_; }
    void SetStrictSelection(bool strict) { strictSelection_ = strict; }

protected:
    Bytes Process(const Bytes& command) override;
    void ResetVolatileState() override;

private:
    Bytes Select(const Bytes& command);
    Bytes GetResponse(const Bytes& command);
    Bytes ReadBinary(const Bytes& command);
    Bytes Verify(const Bytes& command);
    Bytes ListSituations(const Bytes& command);

    CpsFileTree files_;
    Bytes pinBlock_;
    bool strictSelection_;
    std::size_t situationsPerAnswer_;
    std::vector<std::uint16_t> situationList_;

    // persistent
    std::uint8_t pinTriesLeft_;
    // volatile
    int currentDf_ = CpsFileTree::kMf;
    std::optional<int> currentEf_;
    std::deque<Bytes> pending_; // front: what the next GET RESPONSE returns
    bool pinVerified_ = false;
};

} // namespace sim

// A generation-1 Orvane card in a reader of the fake PC/SC, started as the card
// service library starts it (C_Mst, then the session start), for the zone access and
// card information tests. The card's memory can be patched: every read answer that
// covers a patched byte carries the patch, which is how malformed cards are built.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cardaccess/api/cartes.h"
#include "cardaccess/orvane/session_start.h"
#include "cardaccess/orvane1/orvane1_session.h"
#include "cardaccess/orvane1/orvane1_state.h"
#include "tests/cardaccess/component/pcsc_fixture.h"
#include "tests/sim/card_image.h"
#include "tests/sim/orvane1/orvane1_card.h"

namespace catest {

class PatchedOrvane1Card : public sim::Orvane1Card {
public:
    using sim::Orvane1Card::Orvane1Card;

    // Bytes at memory offset `offset` (nibble address / 2).
    void Patch(size_t offset, const sim::Bytes& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i) patches_[offset + i] = bytes[i];
    }
    void ClearPatches() { patches_.clear(); }
    // The memory byte as the card answers it.
    uint8_t Byte(size_t offset) const
    {
        const auto patch = patches_.find(offset);
        return patch != patches_.end() ? patch->second : Memory().at(offset);
    }
    sim::Bytes Bytes(size_t offset, size_t count) const
    {
        sim::Bytes out;
        for (size_t i = 0; i < count; ++i) out.push_back(Byte(offset + i));
        return out;
    }

protected:
    sim::Bytes Process(const sim::Bytes& command) override
    {
        sim::Bytes answer = sim::Orvane1Card::Process(command);
        const bool read = command.size() == 5 && command[0] == 0xBC && command[1] == 0xB0;
        if (!read || answer.size() < 2 || answer[answer.size() - 2] != 0x90) return answer;
        const size_t start = static_cast<size_t>(command[2] << 8 | command[3]) / 2;
        for (size_t i = 0; i + 2 < answer.size(); ++i) answer[i] = Byte(start + i);
        return answer;
    }

private:
    std::map<size_t, uint8_t> patches_;
};

// The fixture "orvane1.card" with lines changed or added: `changes` replace the
// top-level keys they name and `zones` replace every zone section when not empty.
std::string Orvane1Image(const std::map<std::string, std::string>& changes = {}, const std::string& zones = "");

// A card image's text read as a patched generation-1 card.
std::unique_ptr<PatchedOrvane1Card> MakePatchedCard(const std::string& imageText);

class Orvane1CardTest : public PcscLibraryTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Inserts the card into "Lecteur A", registers the reader and starts the card with
    // C_Mst. Returns C_Mst's result; the card state record goes to `etat_`.
    uint16_t Insert(std::unique_ptr<PatchedOrvane1Card> card);
    // Insert, then ONOrvane1 with the card state record. Returns ONOrvane1's result.
    uint16_t InsertAndStart(std::unique_ptr<PatchedOrvane1Card> card);

    // The commands the card received since the last ClearLog, and their count.
    std::vector<sim::Bytes> Commands() const;
    void ClearLog() { card_->ClearLog(); }

    // The TOC word of entry `index` as the card holds it, and the table's addresses.
    std::vector<uint8_t> TocWord(int index) const;
    int EndAddress() const { return end_; }
    int BaseAddress() const { return base_; }

    PatchedOrvane1Card* card_ = nullptr;
    uint16_t num_ = 0;
    uint8_t etat_[4] = {};
    int base_ = 0x0200;
    int end_ = 0x1800;
};

// Bytes from a hexadecimal text ("BC B0 00 00").
sim::Bytes HexBytes(const std::string& text);

} // namespace catest

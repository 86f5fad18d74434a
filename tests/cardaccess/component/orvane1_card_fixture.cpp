/*
 * Builds the card images and the common lifecycle for the Orvane1 tests. The card file's text is
 * rewritten with changed header keys or replaced zones, then parsed into a patchable card. SetUp
 * releases both session kinds and adds "Lecteur A". Insert hands the card to the fake PC/SC layer,
 * registers the reader and runs C_Mst. InsertAndStart then opens the card with ONOrvane1 and
 * clears the card log and traces, so Commands() later returns only the test's own exchanges.
 */
#include "tests/cardaccess/component/orvane1_card_fixture.h"

#include <fstream>
#include <sstream>

#include "cardaccess/api/info_gen.h"
#include "cardaccess/api/lecteurs.h"

namespace catest {

std::string Orvane1Image(const std::map<std::string, std::string>& changes, const std::string& zones)
{
    std::ifstream file(CARDSIM_FIXTURE_DIR "/orvane1.card");
    std::stringstream text;
    text << file.rdbuf();
    std::istringstream lines(text.str());
    std::string out;
    std::map<std::string, std::string> left = changes;
    bool inZones = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '[') {
            // Unmatched changes are written once, just before the first section line; clearing
            // them stops a second write. If no '[' line appears, they are never written.
            if (!inZones)
                for (const auto& [key, value] : left) out += key + " = " + value + "\n";
            inZones = true;
            left.clear();
        }
        // Non-empty zones drop the first '[' line and everything after it; the zones text is
        // appended at the end instead.
        if (inZones && !zones.empty()) continue;
        const size_t equals = line.find(" = ");
        if (!inZones && equals != std::string::npos) {
            // A key matches only the exact text before " = ". Erasing the match means a later line
            // with the same key keeps its file value.
            const auto change = left.find(line.substr(0, equals));
            if (change != left.end()) {
                line = change->first + " = " + change->second;
                left.erase(change);
            }
        }
        out += line + "\n";
    }
    return out + zones;
}

std::unique_ptr<PatchedOrvane1Card> MakePatchedCard(const std::string& imageText)
{
    return std::make_unique<PatchedOrvane1Card>(sim::ParseCardImage(imageText));
}

void Orvane1CardTest::SetUp()
{
    PcscLibraryTest::SetUp();
    LibereSessionV1();
    LibereSessionV2();
    fakepcsc::AddReader("Lecteur A");
}

void Orvane1CardTest::TearDown()
{
    LibereSessionV1();
    LibereSessionV2();
    PcscLibraryTest::TearDown();
}

uint16_t Orvane1CardTest::Insert(std::unique_ptr<PatchedOrvane1Card> card)
{
    // The raw pointer is kept before ownership moves to the fake reader. It is used for patches
    // and for the log.
    card_ = card.get();
    fakepcsc::InsertCard("Lecteur A", std::move(card));
    num_ = 0;
    // Registration uses coupler 0, tempo 100 and 3 repetitions. C_Mst's full result is returned,
    // so callers can check its low byte.
    EXPECT_EQ(L_Init("Lecteur A", 0, 100, 3, &num_), 0);
    return C_Mst(num_, etat_, nullptr);
}

uint16_t Orvane1CardTest::InsertAndStart(std::unique_ptr<PatchedOrvane1Card> card)
{
    const uint16_t mst = Insert(std::move(card));
    EXPECT_EQ(mst & 0xFF, 0) << "C_Mst";
    const uint16_t resultat = ONOrvane1(num_, etat_[0], etat_[1], etat_[2], etat_[3]);
    card_->ClearLog();
    traces_.Clear();
    return resultat;
}

std::vector<sim::Bytes> Orvane1CardTest::Commands() const
{
    std::vector<sim::Bytes> commands;
    for (const sim::ApduExchange& exchange : card_->Log()) commands.push_back(exchange.command);
    return commands;
}

std::vector<uint8_t> Orvane1CardTest::TocWord(int index) const
{
    // Words are counted back from end_ halved. Index 0 gives the 4 bytes just before end_ / 2, and
    // index 1 the 4 before those.
    return card_->Bytes(static_cast<size_t>(end_ / 2 - 4 * (index + 1)), 4);
}

sim::Bytes HexBytes(const std::string& text)
{
    sim::Bytes out;
    std::istringstream in(text);
    // Each whitespace-separated token is read as hex, so "BC B0 20 F8 10" gives five bytes. Values
    // above 0xFF are truncated by the cast.
    for (std::string octet; in >> octet;) out.push_back(static_cast<uint8_t>(std::stoul(octet, nullptr, 16)));
    return out;
}

} // namespace catest

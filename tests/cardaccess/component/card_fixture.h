// One simulated card in a PC/SC reader of the fake PC/SC, registered and powered through
// the library's reader functions. Each test gets a fresh data directory (LOCALAPPDATA)
// and a settings file whose [brimsel] roots_file is the test PKI's roots; traces are
// captured and the card's APDU log is at hand.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cardaccess/api/brimsel.h"
#include "cardaccess/api/lecteurs.h"
#include "cardaccess/core/reader_tables.h"
#include "tests/cardaccess/support/trace_capture.h"
#include "tests/sim/card_image.h"
#include "tests/sim/card_models.h"
#include "tests/sim/pcsc/fake_pcsc_fixture.h"
#include "tests/sim/pki/test_pki.h"
#include "tests/support/temp_dir.h"

namespace catest {

// A fixture's text with top-level keys replaced (or added after its first line).
inline std::string FixtureWith(const std::string& fixture, const std::map<std::string, std::string>& keys)
{
    std::ifstream in(std::string(CARDSIM_FIXTURE_DIR) + "/" + fixture);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream lines(text);
    std::string line, out;
    bool inSection = false;
    std::map<std::string, std::string> pending = keys;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '[') {
            if (!inSection)
                for (const auto& [key, value] : pending) out += key + " = " + value + "\n";
            pending.clear();
            inSection = true;
        }
        const std::string name = line.substr(0, line.find_first_of(" ="));
        if (!inSection && keys.count(name)) {
            out += name + " = " + keys.at(name) + "\n";
            pending.erase(name);
            continue;
        }
        out += line + "\n";
    }
    for (const auto& [key, value] : pending) out += key + " = " + value + "\n";
    return out;
}

} // namespace catest

class CardTest : public FakePcscInstalledTest {
protected:
    static constexpr const char* kReader = "Cordalis Reader 0";

    CardTest()
        : localAppData_("LOCALAPPDATA", dataDir_.path()),
          settingsEnv_(
              "CORDALIS_SETTINGS",
              settingsDir_.Write("settings.ini", "[brimsel]\nroots_file=" + sim::PkiFile(sim::kRootsFile) + "\n"))
    {}

    void SetUp() override
    {
        FinBrimsel();
        fakepcsc::AddReader(kReader);
    }
    void TearDown() override
    {
        FinBrimsel();
        FakePcscInstalledTest::TearDown();
    }

    // Inserts a card from a fixture file name, or from fixture text (holding a newline).
    sim::CardSimulator* Insert(const std::string& fixtureOrText)
    {
        if (fixtureOrText.find('\n') == std::string::npos) {
            card_ = fakepcsc::InsertCardImage(kReader, fixtureOrText);
        } else {
            const sim::CardImage image = sim::ParseCardImage(fixtureOrText);
            std::unique_ptr<sim::CardSimulator> card = image.Family() == "orvane2"   ? sim::MakeOrvane2Card(image)
                                                       : image.Family() == "orvane1" ? sim::MakeOrvane1Card(image)
                                                                                     : sim::MakeCpsCard(image);
            card_ = fakepcsc::InsertCard(kReader, std::move(card));
        }
        return card_;
    }

    // Registers the reader and powers the card on; the ATR is kept in atr_.
    uint16_t RegisterAndPowerOn()
    {
        EXPECT_EQ(L_Init(kReader, 0, 0, 0, &num_), 0);
        uint16_t length = sizeof(atr_);
        EXPECT_EQ(L_On(num_, atr_, &length), 0);
        atrLength_ = length;
        card_->ClearLog();
        traces_.Clear();
        return num_;
    }

    // The commands the card received since the last ClearLog, as hexadecimal text.
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> commands;
        for (const sim::ApduExchange& exchange : card_->Log()) commands.push_back(sim::ToHex(exchange.command));
        return commands;
    }
    // How many commands of instruction `ins` the card received.
    size_t CountIns(uint8_t ins) const
    {
        size_t count = 0;
        for (const sim::ApduExchange& exchange : card_->Log())
            count += exchange.command.size() > 1 && exchange.command[1] == ins;
        return count;
    }
    // The library's BRIMSEL messages without the reader column and entry/exit markers.
    std::vector<std::string> BrimselTexts() const
    {
        std::vector<std::string> texts;
        const std::string column = "\t " + std::to_string(num_) + "\t";
        for (std::string message : traces_.Messages("BRIMSEL")) {
            const size_t at = message.find(column);
            texts.push_back(at == std::string::npos ? message : message.substr(at + column.size()));
        }
        return texts;
    }
    bool Traced(const std::string& text) const
    {
        for (const std::string& t : BrimselTexts())
            if (t == text) return true;
        return false;
    }

    // The texts appear in this order, other lines between them allowed.
    bool TracedInOrder(const std::vector<std::string>& expected) const
    {
        size_t next = 0;
        for (const std::string& t : BrimselTexts())
            if (next < expected.size() && t == expected[next]) ++next;
        return next == expected.size();
    }

    DonneesLecteur& Reader() { return *DonneesDuLecteur(num_); }

    catest::TraceCapture traces_;
    testsupport::TempDir dataDir_;
    testsupport::ScopedEnv localAppData_;
    testsupport::TempDir settingsDir_;
    testsupport::ScopedEnv settingsEnv_;
    sim::CardSimulator* card_ = nullptr;
    uint16_t num_ = 0;
    uint8_t atr_[32] = {};
    uint16_t atrLength_ = 0;
};

// A card pulled out at every command of a token request, end to end: the real zelmor
// over libKarvo.so, a CPS and a generation-2 Orvane card behind a real pcscd. For each
// reader, the commands one request sends to a freshly inserted card are counted; then,
// for each position k, the driver tears the card away after k commands and the request
// must end with the error redirect and a code, or, should the library get every byte it
// needs before the tear, with a token holding exactly the data of an untorn request.
// After each tear the card is put back and the next request must succeed.
//
// TEAR_READER_CPS / TEAR_READER_ORVANE: the reader torn (the CPS in reader 0, the Orvane
// card in reader 1). TEAR_POSITIONS_SAMPLED: 0 tries every position (plain build), n > 0
// about n positions spread over the request (the sanitizer builds).
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/support/live_service.h"
#include "tests/sim/ifd/control_files.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kServeur = "http://app.invalid/retour";
const std::string kErreur = "http://app.invalid/erreur";
const std::string kTarget =
    "/orvane?SERVEUR=" + kServeur + "&ERREUR=" + kErreur + "&ALEA=00112233445566778899AABBCCDDEEFF";
constexpr int kAnswerBoundMs = 60000;

struct CardReader {
    std::size_t index;
    const char* card;
    const char* name;
};
// One reader per program (TEAR_READER_CPS or TEAR_READER_ORVANE), each a couple of minutes.
#if defined(TEAR_READER_CPS)
const CardReader kReader{0, "cps-r.card", "CPS"};
#else
const CardReader kReader{1, "orvane2-r.card", "Orvane"};
#endif

std::size_t Commands(const sim::ifd::ControlFolder& control)
{
    std::size_t count = 0;
    for (const std::string& line : control.ApduLog())
        if (line.rfind("> ", 0) == 0) ++count;
    return count;
}

bool Torn(const sim::ifd::ControlFolder& control)
{
    const auto log = control.ApduLog();
    return std::find(log.begin(), log.end(), "< (card torn away)") != log.end();
}

// The error code of an error redirect to kErreur, or empty when the answer is none.
std::string ErrorCode(const std::string& answer)
{
    const std::string marker = "<META http-equiv=refresh content=\"0; url=" + kErreur + "?ErreurOrvane=";
    const std::size_t at = answer.find(marker);
    if (at == std::string::npos || e2e::StatusCode(answer) != 200) return "";
    const std::size_t from = at + marker.size();
    const std::size_t end = answer.find('"', from);
    if (end == std::string::npos || end == from) return "";
    const std::string code = answer.substr(from, end - from);
    return code.find_first_not_of("0123456789ABCDEF") == std::string::npos ? code : "";
}

std::vector<std::size_t> Positions(std::size_t commands)
{
    std::vector<std::size_t> positions;
    const std::size_t sampled = TEAR_POSITIONS_SAMPLED;
    if (sampled == 0 || commands <= sampled) {
        for (std::size_t k = 0; k < commands; ++k) positions.push_back(k);
        return positions;
    }
    for (std::size_t i = 0; i < sampled; ++i) positions.push_back(i * (commands - 1) / (sampled - 1));
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

class CardTearTest : public ::testing::TestWithParam<CardReader> {
protected:
    void SetUp() override
    {
        if (const std::string why = e2e::LiveService::SkipReason(); !why.empty()) GTEST_SKIP() << why;
        service_ = std::make_unique<e2e::LiveService>();
        ASSERT_TRUE(service_->Start());
    }

    const sim::ifd::ControlFolder& Control() { return service_->Readers().Reader(GetParam().index).control; }

    // A new card in the reader: pulled out (after a tear PC/SC may still show the old
    // one), then a fresh copy inserted.
    ::testing::AssertionResult Reinsert()
    {
        std::filesystem::remove(Control().Dir() / sim::ifd::kTearFile);
        if (auto pulled = service_->PullCard(GetParam().index); !pulled) return pulled;
        return service_->InsertCard(GetParam().index, GetParam().card);
    }

    // One token request; the token's document when it succeeded.
    struct Outcome {
        std::string answer;
        bool success = false;
        std::string xml;   // success: the opened token
        std::string code;  // failure: the error redirect's code
        std::string wrong; // anything else
    };
    Outcome Request()
    {
        Outcome outcome;
        const auto answer = service_->Get(kTarget, /*tls=*/true, kAnswerBoundMs);
        outcome.answer = answer.bytes;
        if (!answer.closed) {
            outcome.wrong = "no whole answer within the bound (" + answer.error + ")";
            return outcome;
        }
        if (e2e::FormField(answer.bytes, "Orvane")) {
            const token_decoder::Result token = service_->OpenToken(answer.bytes);
            if (!token.ok) {
                outcome.wrong = "a token form whose token does not open: " + token.error;
                return outcome;
            }
            outcome.success = true;
            outcome.xml = token.token.xml;
            return outcome;
        }
        outcome.code = ErrorCode(answer.bytes);
        if (outcome.code.empty()) outcome.wrong = "neither a token form nor an error redirect with a code";
        return outcome;
    }

    std::unique_ptr<e2e::LiveService> service_;
};

} // namespace

TEST_P(CardTearTest, EveryPositionEndsWithACodeOrTheSameDataAndTheNextRequestSucceeds)
{
    const sim::ifd::ControlFolder& control = Control();

    // The reference: a request to a freshly inserted card after an earlier request (the
    // first one also chooses the readers), its commands and its token.
    ASSERT_TRUE(Reinsert());
    const Outcome first = Request();
    ASSERT_TRUE(first.success) << first.wrong << "\n" << first.answer << "\n" << service_->Diagnostics();
    ASSERT_TRUE(Reinsert());
    control.ClearApduLog();
    const Outcome reference = Request();
    ASSERT_TRUE(reference.success) << reference.wrong << "\n" << reference.answer << "\n" << service_->Diagnostics();
    const std::size_t commands = Commands(control);
    ASSERT_GT(commands, 0u);

    std::map<std::string, std::vector<std::size_t>> results; // what each position gave
    for (const std::size_t k : Positions(commands)) {
        SCOPED_TRACE(std::string(GetParam().name) + " torn after " + std::to_string(k) + " of " +
                     std::to_string(commands) + " commands");
        ASSERT_TRUE(Reinsert());
        control.ClearApduLog();
        control.TearAfterCommands(k);
        const auto started = Clock::now();
        const Outcome torn = Request();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        ASSERT_TRUE(torn.wrong.empty()) << torn.wrong << "\n" << torn.answer << "\n" << service_->Diagnostics();
        EXPECT_TRUE(Torn(control)) << "the request sent only " << Commands(control) << " commands";
        if (torn.success) {
            EXPECT_EQ(torn.xml, reference.xml) << "a success with other data";
            results["success, same data"].push_back(k);
        } else {
            results["code " + torn.code].push_back(k);
        }
        EXPECT_LT(took.count(), kAnswerBoundMs);

        ASSERT_TRUE(Reinsert());
        const Outcome next = Request();
        ASSERT_TRUE(next.success) << "after reinsertion: " << next.wrong << "\n"
                                  << next.answer << "\n"
                                  << service_->Diagnostics();
        EXPECT_EQ(next.xml, reference.xml);
    }
    EXPECT_TRUE(service_->Running());
    EXPECT_EQ(service_->SanitizerReports(), "");
    EXPECT_EQ(service_->Stop(), 0);

    std::ostringstream summary;
    summary << GetParam().name << " reader, " << commands << " commands per token request:";
    for (const auto& [what, positions] : results) {
        summary << "\n  " << what << " at";
        for (const std::size_t k : positions) summary << " " << k;
    }
    std::cout << summary.str() << std::endl;
    RecordProperty("tear_results", summary.str());
}

INSTANTIATE_TEST_SUITE_P(Readers, CardTearTest, ::testing::Values(kReader),
                         [](const ::testing::TestParamInfo<CardReader>& info) { return std::string(info.param.name); });

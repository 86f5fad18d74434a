// pcscd stopped and started again under the running service, end to end: the real zelmor
// over libKarvo.so, a CPS and a generation-2 Orvane card in simulated readers. While
// pcscd is down every card route answers in bounded time with a code (the token routes'
// error redirect, a non-zero status), "/version" still answers, and the service keeps
// running; once pcscd is back with the cards, the same service process serves tokens
// holding exactly the data it served before.
#include <chrono>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/support/live_service.h"
#include "tests/service/support/server_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kServeur = "http://app.invalid/retour";
const std::string kErreur = "http://app.invalid/erreur";
const std::string kOrvane =
    "/orvane?SERVEUR=" + kServeur + "&ERREUR=" + kErreur + "&ALEA=0123456789ABCDEF0123456789ABCDEF";
const std::string kReduced = "/etatcarteorvane?SERVEUR=" + kServeur + "&ERREUR=" + kErreur;
const std::string kJsonHead = "HTTP/1.1 200 OK\r\nServer: Vendrasil\r\nContent-Type: application/json\r\n\r\n";
// No request may wait longer than this on a missing pcscd.
constexpr auto kBound = std::chrono::seconds(15);

class PcscdRestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = e2e::LiveService::SkipReason(); !why.empty()) GTEST_SKIP() << why;
        service_ = std::make_unique<e2e::LiveService>();
        ASSERT_TRUE(service_->Start());
        if (!service_->Readers().StartedPcscd()) GTEST_SKIP() << "a pcscd this test did not start serves the readers";
    }

    struct Timed {
        std::string answer;
        bool closed = false;
        std::chrono::milliseconds took{};
    };
    Timed Get(const std::string& target, bool tls)
    {
        const auto started = Clock::now();
        const auto raw = service_->Get(target, tls, 60000);
        return {raw.bytes, raw.closed, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started)};
    }

    // The token of a form answer, opened; empty (with a failure) when there is none.
    std::string TokenXml(const std::string& answer)
    {
        const token_decoder::Result token = service_->OpenToken(answer);
        EXPECT_TRUE(token.ok) << token.error << "\n" << answer.substr(0, 600);
        return token.ok ? token.token.xml : "";
    }

    std::unique_ptr<e2e::LiveService> service_;
};

// The code of an error redirect to kErreur, or empty.
std::string RedirectCode(const std::string& answer)
{
    const std::string prefix =
        testsupport::kPageHead + "<META http-equiv=refresh content=\"0; url=" + kErreur + "?ErreurOrvane=";
    if (answer.rfind(prefix, 0) != 0) return "";
    const std::size_t end = answer.find("\">\r\n<BODY>\r\n</BODY>\r\n</HTML>\r\n", prefix.size());
    if (end == std::string::npos || end == prefix.size()) return "";
    const std::string code = answer.substr(prefix.size(), end - prefix.size());
    return code != "0" && code.find_first_not_of("0123456789ABCDEF") == std::string::npos ? code : "";
}

} // namespace

TEST_F(PcscdRestartTest, CardRoutesFailWithACodeWhileItIsDownAndServeAgainOnceItIsBack)
{
    const Timed before = Get(kOrvane, true);
    const std::string reference = TokenXml(before.answer);
    ASSERT_FALSE(reference.empty()) << service_->Diagnostics();
    const Timed reducedBefore = Get(kReduced, true);
    const std::string reducedReference = TokenXml(reducedBefore.answer);
    ASSERT_FALSE(reducedReference.empty());

    service_->Readers().Stop();
    // Twice: what the first failure leaves behind must not change the second.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("pcscd down, round " + std::to_string(round));
        for (const bool tls : {true, false}) {
            const Timed token = Get(kOrvane, tls);
            EXPECT_TRUE(token.closed);
            EXPECT_LT(token.took, kBound);
            const std::string tokenCode = RedirectCode(token.answer);
            EXPECT_NE(tokenCode, "") << token.answer;

            const Timed reduced = Get(kReduced, tls);
            EXPECT_LT(reduced.took, kBound);
            const std::string reducedCode = RedirectCode(reduced.answer);
            EXPECT_NE(reducedCode, "") << reduced.answer;

            const Timed json = Get("/statusJSON", tls);
            EXPECT_LT(json.took, kBound);
            ASSERT_EQ(json.answer.rfind(kJsonHead, 0), 0u) << json.answer;
            EXPECT_EQ(json.answer.find("{\"status\":0,"), std::string::npos) << json.answer;
            EXPECT_NE(json.answer.find("\"orvane\":\"\"}"), std::string::npos) << json.answer;

            const Timed status = Get("/status", tls);
            EXPECT_LT(status.took, kBound);
            EXPECT_EQ(status.answer.rfind(testsupport::kPageHead, 0), 0u) << status.answer;

            EXPECT_EQ(Get("/version", tls).answer, testsupport::MessagePage("zelmor 5.09.03"));
            if (round == 0 && tls)
                std::cout << "pcscd down: /orvane code " << tokenCode << " in " << token.took.count()
                          << " ms, /etatcarteorvane code " << reducedCode << " in " << reduced.took.count()
                          << " ms, /statusJSON " << e2e::Body(json.answer) << " in " << json.took.count() << " ms"
                          << std::endl;
        }
        ASSERT_TRUE(service_->Running()) << service_->Diagnostics();
    }

    // pcscd back, with empty readers: the cards go in again.
    ASSERT_NO_THROW(service_->Readers().Start());
    ASSERT_TRUE(service_->InsertCard(0, "cps-r.card"));
    ASSERT_TRUE(service_->InsertCard(1, "orvane2-r.card"));

    const Timed after = Get(kOrvane, true);
    EXPECT_EQ(TokenXml(after.answer), reference) << service_->Diagnostics();
    EXPECT_EQ(TokenXml(Get(kReduced, false).answer), reducedReference);
    const Timed json = Get("/statusJSON", false);
    EXPECT_EQ(json.answer.rfind(kJsonHead + "{\"status\":0,\"orvane\":\"", 0), 0u) << json.answer;

    EXPECT_TRUE(service_->Running());
    EXPECT_EQ(service_->SanitizerReports(), "");
    EXPECT_EQ(service_->Stop(), 0);
}

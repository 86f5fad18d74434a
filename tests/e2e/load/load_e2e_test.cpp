// The service under load, end to end: the real zelmor over libKarvo.so, a CPS and a
// generation-2 Orvane card in simulated readers behind a real pcscd. Several clients send
// a mix of every route over HTTP and HTTPS; every answer is compared byte for byte with
// the page it must be, every token is opened by the reference decoder and holds the CPS
// data exactly when the request asked for it. Afterwards the service still runs, holds
// no more descriptors than after the warm-up, has not grown in memory (plain build), and
// stops with 0.
//
// LOAD_REQUESTS_PER_CLIENT sets the size (full in the plain build, shorter under the
// sanitizers); LOAD_CHECKS_MEMORY is 0 where a sanitizer's own memory use makes RSS say
// nothing about the service's.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/support/live_service.h"
#include "tests/service/support/server_fixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 5;
constexpr int kRequestsPerClient = LOAD_REQUESTS_PER_CLIENT;
constexpr int kWarmUpRequests = 60;
constexpr int kConcurrentTokens = 20;
constexpr long kDescriptorSlack = 2; // a worker may still be closing its last connection
// Allocator arenas settle within the warm-up; 1 KiB kept per request of the full run
// (5,000 requests) would exceed it.
constexpr long kRssGrowthKib = 4096;

const std::string kServeur = "http://app.invalid/retour";
const std::string kVersion = "5.09.03";
const std::string kKarvoVersion = "02.07.02";

const std::string kJsonHead = "HTTP/1.1 200 OK\r\nServer: Vendrasil\r\nContent-Type: application/json\r\n\r\n";
const std::string kScriptHead =
    "HTTP/1.1 200 OK\r\nServer: Vendrasil\r\nContent-type: application/x-javascript\r\n\r\n";

// A challenge of its own for each token request: 32 hexadecimal digits. Its first bytes
// are never all zero: the card-management layer refuses such a challenge.
std::string Alea(int client, int index)
{
    char text[33];
    std::snprintf(text, sizeof text, "A5%06X%08X0011223344556677", static_cast<unsigned>(client),
                  static_cast<unsigned>(index));
    return text;
}

// What one request is and what it must get.
struct Request {
    std::string target;
    bool tls = false;
    // The "Reception commande" line the route traces, or empty.
    std::string command;
    // Checks the answer; returns what is wrong, or empty.
    std::function<std::string(const std::string& answer)> check;
};

std::string Compare(const std::string& answer, const std::string& expected)
{
    if (answer == expected) return "";
    return "answered:\n" + answer.substr(0, 600) + "\nexpected:\n" + expected.substr(0, 600);
}

// A token form: status line, head, the form to SERVEUR with the token, Etat 1, no Index;
// the token opens and holds the CPS blocks exactly when `withCps`.
std::string CheckTokenForm(const e2e::LiveService& service, const std::string& answer, bool reduced, bool withCps)
{
    const auto token = e2e::FormField(answer, "Orvane");
    if (!token) return "no token form:\n" + answer.substr(0, 600);
    const std::string expected = testsupport::FormPage(kServeur, {{"Orvane", *token}, {"Etat", "1"}, {"Index", ""}});
    if (const std::string wrong = Compare(answer, expected); !wrong.empty()) return wrong;
    const token_decoder::Result opened = service.OpenToken(answer);
    if (!opened.ok) return "the token does not open: " + opened.error;
    if (opened.token.reduced != reduced) return "reduced token expected: " + std::to_string(reduced);
    if (reduced) return "";
    const auto* insured = opened.token.Find("infos_beneficiaire");
    if (insured == nullptr || insured->Value("nom") == nullptr || *insured->Value("nom") != "LEFEBVRE")
        return "the token does not hold the card's insured:\n" + opened.token.xml;
    const bool hasCps = opened.token.Find("infos_ps") != nullptr;
    if (hasCps != withCps)
        return std::string("CPS data ") + (hasCps ? "present" : "absent") + " in:\n" + opened.token.xml;
    if (withCps && *opened.token.Find("infos_ps")->Value("idPS") != "10001234567")
        return "not the CPS's holder:\n" + opened.token.xml;
    return "";
}

// The mix: every route with its answer; /orvane and /etatcarteorvane ask the cards for a
// token, the other routes do not (/status and /statusJSON select the readers again).
// Where the two token requests are in the mix.
constexpr std::size_t kWithCps = 6;
constexpr std::size_t kWithoutCps = 7;

std::vector<Request> Mix(e2e::LiveService& service, int client, int index)
{
    auto exact = [](std::string expected) {
        return [expected](const std::string& answer) { return Compare(answer, expected); };
    };
    auto token = [&service](bool reduced, bool withCps) {
        return [&service, reduced, withCps](const std::string& answer) {
            return CheckTokenForm(service, answer, reduced, withCps);
        };
    };
    const std::string alea = Alea(client, index);
    // The second reader holds the Orvane card: its name as PC/SC lists it.
    const std::string orvaneReader = service.Readers().Reader(1).pcscName;
    return {
        {"/version", false, "VERSION", exact(testsupport::MessagePage("zelmor " + kVersion))},
        {"/version?VERSIONLIB=1", true, "VERSION",
         exact(testsupport::MessagePage("zelmor " + kVersion + " <br/>libKarvo " + kKarvoVersion))},
        {"/version?SERVEUR=" + kServeur, false, "VERSION",
         exact(testsupport::FormPage(kServeur, {{"Version", kVersion}}))},
        {"/status", true, "STATUS",
         exact(testsupport::MessagePage("mode NORMAL<br/>Orvane : ressource = " + orvaneReader + "<br/>statut = OK"))},
        {"/statusJSON", false, "STATUSJSON", exact(kJsonHead + "{\"status\":0,\"orvane\":\"" + orvaneReader + "\"}")},
        {"/testcomposant", true, "",
         exact(kScriptHead + "etatComposant='" + kVersion + "'\r\nvsPkcs11='undefined'\r\n")},
        // kWithCps, kWithoutCps
        {"/orvane?SERVEUR=" + kServeur + "&ALEA=" + alea + "&CPS=1", index % 2 == 0, "ORVANE", token(false, true)},
        {"/orvane?SERVEUR=" + kServeur + "&ALEA=" + alea + "&CPS=0", index % 2 == 1, "ORVANE", token(false, false)},
        {"/etatcarteorvane?SERVEUR=" + kServeur, false, "ETATORVANE", token(true, false)},
        {"/orvane?ALEA=" + alea, true, "ORVANE", exact(testsupport::MalformedPage())},
        {"/nodebug?SERVEUR=" + kServeur, false, "NODEBUG",
         exact(testsupport::FormPage(kServeur, {{"Debug", "Passage mode NORMAL OK"}}))},
        {"/inconnue?x=1", true, "", exact(testsupport::kCatchAllAnswer)},
    };
}

// What the clients' threads saw: failures (the first few in full, all counted) and the
// time each route took, for the figures printed at the end.
class Tally {
public:
    void Add(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (++count_ <= 5) first_ += what + "\n";
    }
    void Time(const std::string& route, double milliseconds)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& [requests, total] = times_[route];
        ++requests;
        total += milliseconds;
    }
    void Expect(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++expected_[line];
    }
    void ClearExpected()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        expected_.clear();
    }
    std::map<std::string, int> Expected() const { return expected_; }
    int Count() const { return count_; }
    std::string First() const { return first_; }
    std::string Times() const
    {
        std::string table;
        for (const auto& [route, time] : times_) {
            char line[160];
            std::snprintf(line, sizeof line, "  %-32s %6d requests, %8.2f ms each\n", route.c_str(), time.first,
                          time.second / time.first);
            table += line;
        }
        return table;
    }

private:
    std::mutex mutex_;
    int count_ = 0;
    std::string first_;
    std::map<std::string, std::pair<int, double>> times_;
    std::map<std::string, int> expected_; // "<category> <command>" -> lines
};

// The route's name in the figures: path, CPS choice, transport.
std::string RouteName(const Request& request)
{
    const std::string& target = request.target;
    std::string name = target.substr(0, target.find('?'));
    if (target.find("&CPS=1") != std::string::npos) name += " CPS=1";
    if (target.find("&CPS=0") != std::string::npos) name += " CPS=0";
    return name + (request.tls ? " (https)" : " (http)");
}

void RunRequest(const e2e::LiveService& service, const Request& request, Tally& tally)
{
    const auto start = Clock::now();
    const auto answer = service.Get(request.target, request.tls);
    tally.Time(RouteName(request), std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!request.command.empty()) tally.Expect((request.tls ? "ZELMOR " : "ZELMORNS ") + request.command);
    std::string wrong;
    if (!answer.error.empty())
        wrong = "no answer: " + answer.error;
    else if (!answer.closed)
        wrong = "the connection was not closed";
    else
        wrong = request.check(answer.bytes);
    if (!wrong.empty()) tally.Add(std::string(request.tls ? "https " : "http ") + request.target + ": " + wrong);
}

// The descriptors once the last connections are closed: the lowest count seen within a second.
long SettledDescriptors(const e2e::LiveService& service, long bound)
{
    long count = service.OpenDescriptors();
    for (int i = 0; i < 50 && count > bound; ++i) {
        std::this_thread::sleep_for(20ms);
        count = std::min(count, service.OpenDescriptors());
    }
    return count;
}

// The lines of the traces that do not start with a priority field ("INFO     "): cut
// or run into another by a concurrent writer.
std::string BrokenTraceLines(const std::string& traces)
{
    std::istringstream lines(traces);
    std::string broken;
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        const bool whole =
            line.size() > 9 && line[8] == ' ' && line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ ") >= 9;
        if (!whole && ++count <= 5) broken += line.substr(0, 200) + "\n";
    }
    return broken;
}

// "Reception commande <command>" lines by "<category> <command>".
std::map<std::string, int> ReceptionLines(const std::string& traces)
{
    static const std::string kReception = " Reception commande ";
    std::istringstream lines(traces);
    std::map<std::string, int> counts;
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(kReception);
        if (line.rfind("INFO     ", 0) != 0 || at == std::string::npos) continue;
        ++counts[line.substr(9, at - 9) + " " + line.substr(at + kReception.size())];
    }
    return counts;
}

// Every request since `before` traced its line, once, whole, in the category of its
// transport, whatever the other requests did meanwhile.
void ExpectTracedOnce(const std::string& traces, std::map<std::string, int> before, const Tally& tally)
{
    EXPECT_EQ(BrokenTraceLines(traces), "");
    std::map<std::string, int> traced = ReceptionLines(traces);
    for (auto& [key, count] : traced) count -= before[key];
    std::erase_if(traced, [](const auto& entry) { return entry.second == 0; });
    EXPECT_EQ(traced, tally.Expected());
}

class LoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = e2e::LiveService::SkipReason(); !why.empty()) GTEST_SKIP() << why;
        service_ = std::make_unique<e2e::LiveService>();
        ASSERT_TRUE(service_->Start());
    }
    void TearDown() override
    {
        if (!service_) return;
        EXPECT_EQ(service_->SanitizerReports(), "");
        if (service_->Running()) {
            EXPECT_EQ(service_->Stop(), 0);
        }
        service_.reset();
    }

    std::unique_ptr<e2e::LiveService> service_;
};

// Five clients, each a share of the mix in turn: every answer right, nothing grows.
TEST_F(LoadTest, FiveClientsOnEveryRoute)
{
    Tally failures;
    for (int i = 0; i < kWarmUpRequests; ++i) {
        const auto mix = Mix(*service_, 9, i);
        RunRequest(*service_, mix[static_cast<std::size_t>(i) % mix.size()], failures);
    }
    ASSERT_EQ(failures.Count(), 0) << failures.First();
    const std::map<std::string, int> tracedBefore = ReceptionLines(service_->Traces());
    failures.ClearExpected();
    const long descriptorsBefore = SettledDescriptors(*service_, 0);
    const long rssBefore = service_->RssKib();
    ASSERT_GT(descriptorsBefore, 0);
    ASSERT_GT(rssBefore, 0);

    const auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
        clients.emplace_back([&, client] {
            for (int i = 0; i < kRequestsPerClient; ++i) {
                const auto mix = Mix(*service_, client, i);
                // Each client starts elsewhere in the mix, so the routes overlap.
                RunRequest(*service_, mix[static_cast<std::size_t>(i + client * 5) % mix.size()], failures);
            }
        });
    }
    for (auto& client : clients) client.join();
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();

    EXPECT_EQ(failures.Count(), 0) << failures.First();
    ASSERT_TRUE(service_->Running()) << "the service ended under load";
    const long descriptorsAfter = SettledDescriptors(*service_, descriptorsBefore);
    const long rssAfter = service_->RssKib();
    std::cout << kClients << " x " << kRequestsPerClient << " requests in " << seconds << " s; descriptors "
              << descriptorsBefore << " -> " << descriptorsAfter << "; RSS " << rssBefore << " -> " << rssAfter
              << " KiB\n"
              << failures.Times();
    RecordProperty("requests", kClients * kRequestsPerClient);
    RecordProperty("descriptors", std::to_string(descriptorsBefore) + " -> " + std::to_string(descriptorsAfter));
    RecordProperty("rss_kib", std::to_string(rssBefore) + " -> " + std::to_string(rssAfter));
    EXPECT_LE(descriptorsAfter, descriptorsBefore + kDescriptorSlack);
    ExpectTracedOnce(service_->Traces(), tracedBefore, failures);
#if LOAD_CHECKS_MEMORY
    EXPECT_LE(rssAfter, rssBefore + kRssGrowthKib);
#endif
}

// Twenty token requests at once, half with the CPS, over both transports: each one gets
// its own token under its own mask.
TEST_F(LoadTest, TwentyConcurrentTokenRequests)
{
    Tally failures;
    const std::map<std::string, int> tracedBefore = ReceptionLines(service_->Traces());
    std::atomic<int> ready{0};
    std::vector<std::thread> clients;
    for (int client = 0; client < kConcurrentTokens; ++client) {
        clients.emplace_back([&, client] {
            const bool withCps = client % 2 == 0;
            const auto mix = Mix(*service_, client, client / 2);
            Request request = mix[withCps ? kWithCps : kWithoutCps];
            request.tls = client % 4 < 2;
            ++ready;
            while (ready.load() < kConcurrentTokens) std::this_thread::yield();
            RunRequest(*service_, request, failures);
        });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(failures.Count(), 0) << failures.First();
    EXPECT_TRUE(service_->Running());
    ExpectTracedOnce(service_->Traces(), tracedBefore, failures);
}

} // namespace

// The whole service as users run it, for the end-to-end tests: a real pcscd with
// simulated readers (tests/sim/ifd), the real `zelmor` program started as a process over
// the real libKarvo.so, in a temporary HOME with its own settings file, certificate,
// pass-phrase file, trace configuration, the simulated card scheme's root keys and its
// own Windows folders (PUBLIC, WINDIR, ALLUSERSPROFILE): it touches no machine folder.
//
//   if (const std::string why = e2e::LiveService::SkipReason(); !why.empty()) GTEST_SKIP() << why;
//   e2e::LiveServiceOptions options;       // a CPS in reader 0, an Orvane card in reader 1
//   options.readerChoice = "accept";
//   e2e::LiveService service(options);
//   ASSERT_TRUE(service.Start());
//   const auto answer = service.Get("/orvane?SERVEUR=http://app.invalid/r&ALEA=0011", /*tls=*/true);
//   const token_decoder::Result token = service.OpenToken(answer.bytes);
//   EXPECT_TRUE(token.ok) << token.error;
//   service.PullCard(1);                    // or service.Readers().Reader(1).control.TearAfterCommands(3)
//   EXPECT_EQ(service.Stop(), 0);
//
// pcscd is one per machine: declare a test program using this with live_service_test()
// (tests/e2e/CMakeLists.txt): one CTest test, labels `integration` and `e2e`, the
// RESOURCE_LOCK `pcscd`, and a main ending with 77 (skipped) where SkipReason() is not
// empty. Start() refuses to run beside a pcscd
// that does not serve its readers. Nothing outlives the object: the destructor kills the
// service (if Stop() was not called) and stops the pcscd it started; both children also
// get SIGTERM should the test program die (they are started from the thread that calls
// Start(), which must outlive them: the test's own thread). When the running test has
// failed, the destructor prints the service's output, the tail of its traces and of
// pcscd's log, and copies its whole folder (traces, logs, the readers' APDU logs) to the
// folder named by the environment variable LIVE_SERVICE_KEEP_DIR when it is set.
//
// In the thread-sanitizer build the service gets the suppressions of the uninstrumented
// libraries (CivetWeb, OpenSSL) through TSAN_OPTIONS; the sanitizer option variables of
// the test's environment are passed on to the service.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/service/support/raw_client.h"
#include "tests/sim/ifd/pcscd_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/token_decoder/token_decoder.h"

namespace e2e {

struct LiveServiceOptions {
    // One simulated reader per entry ("Cordalis Sim 1", "Cordalis Sim 2", ...), holding at
    // start the card of that file name in tests/sim/cards/ ("cps-r.card"), or none ("").
    std::vector<std::string> cards{"cps-r.card", "orvane2-r.card"};
    std::string readerChoice = "refuse"; // [zelmor] reader_choice: refuse or accept
    int threads = 0;                     // [zelmor] threads; 0 keeps the service's default
    std::string tracePriority = "INFO";  // of the seven categories, each in its own file
    std::string extraSettings;           // appended to the settings file: whole sections
    // The readers' friendly names, one per card; empty: "Cordalis Sim 1", "Cordalis Sim 2"...
    std::vector<std::string> readerNames;
};

class LiveService {
public:
    // Why this machine cannot run the service end to end (not root, no pcscd program, no
    // service program, no development token key), or empty.
    static std::string SkipReason();

    // Prepares the files; starts nothing.
    explicit LiveService(LiveServiceOptions options = {});
    ~LiveService();
    LiveService(const LiveService&) = delete;
    LiveService& operator=(const LiveService&) = delete;

    // Starts pcscd (readers listed, the start cards seen by PC/SC), then the service, and
    // waits until it answers "/version" over both transports. On failure the result says
    // why, with the service's output and traces.
    ::testing::AssertionResult Start();
    // SIGTERM, then waits up to `timeout`: the exit code, 128 + the signal when a signal
    // ended it, -1 when it did not end in time (it is killed then) or never started.
    int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The service process still runs (not ended, not a zombie).
    bool Running();

    int HttpPort() const { return httpPort_; }
    int HttpsPort() const { return httpsPort_; }
    pid_t Pid() const { return pid_; }
    // /proc/<pid>/fd entries, or -1 when unreadable.
    long OpenDescriptors() const;
    // VmRSS of /proc/<pid>/status in KiB, or -1.
    long RssKib() const;

    // One request (raw bytes, see testsupport::RequestLine), the whole answer.
    testsupport::RawAnswer Send(const std::string& request, bool tls, int timeoutMs = 60000) const;
    // "GET <target> HTTP/1.1" with a Host header.
    testsupport::RawAnswer Get(const std::string& target, bool tls = false, int timeoutMs = 60000) const;

    // The simulated readers (control folders: faults, APDU logs; pcscd Stop/Start).
    sim::ifd::PcscdHarness& Readers() { return *readers_; }
    const sim::ifd::PcscdHarness& Readers() const { return *readers_; }
    // Inserts the card file `fixtureName` of tests/sim/cards/, or a card image given as
    // text, and waits until PC/SC shows it; PullCard waits until PC/SC shows none.
    ::testing::AssertionResult InsertCard(std::size_t reader, const std::string& fixtureName);
    ::testing::AssertionResult InsertCardImage(std::size_t reader, const std::string& imageText);
    ::testing::AssertionResult PullCard(std::size_t reader);

    // The token of an answer's auto-submitting form ("Orvane" field), opened by the
    // reference decoder with the build's development private key.
    token_decoder::Result OpenToken(const std::string& answer) const;

    // What the service wrote on its standard output and error streams.
    std::string Output() const;
    // Its lines that a sanitizer wrote (reports, "runtime error"), or empty.
    std::string SanitizerReports() const;
    // Every category's trace file, concatenated.
    std::string Traces() const;
    // Output, the last lines of the traces and of pcscd's log: what a failure shows.
    std::string Diagnostics() const;
    // The temporary folder: home/, run/, config/ (certificate, log4crc.xml), log/, settings.ini,
    // and the service's Windows folders public/ (PUBLIC), windows/ (WINDIR) and allusers/
    // (ALLUSERSPROFILE, ProgramData).
    const std::string& Dir() const { return dir_.path(); }
    std::string SettingsFile() const { return dir_.File("settings.ini"); }

private:
    void WriteFiles();
    void KeepFiles(const std::string& target) const;
    bool Launch(std::string& why);
    bool WaitAnswering(std::string& why);
    void Kill();

    LiveServiceOptions options_;
    testsupport::TempDir dir_;
    std::unique_ptr<sim::ifd::PcscdHarness> readers_;
    token_decoder::PrivateKey tokenKey_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    pid_t pid_ = -1;
    std::optional<int> status_; // waitpid status once ended
    int cardNumber_ = 0;
};

// Pieces of an answer.
// The status code of the status line ("HTTP/1.1 200 OK" -> 200), or -1.
int StatusCode(const std::string& answer);
// Everything after the blank line ending the headers (empty when there is none).
std::string Body(const std::string& answer);
// The value of the hidden field `name` of the answer's form, as written (HTML-escaped).
std::optional<std::string> FormField(const std::string& answer, const std::string& name);

} // namespace e2e

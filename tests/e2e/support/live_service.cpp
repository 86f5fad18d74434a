/*
 * Runs the real service as a child process for the end-to-end tests: the constructor writes the
 * settings and service folder and picks two loopback ports, and Start() then starts pcscd, inserts
 * the start cards, forks and execs the program with an environment built only from the test
 * folder, and polls "/version" until both transports answer. Running() reaps the child without
 * blocking and caches its wait status in status_, which Stop(), Kill() and the destructor all rely
 * on. On a failed test the destructor prints Diagnostics() and can copy the folder before killing
 * the service and stopping pcscd. Free functions at the end pick the status code, body and form
 * fields out of raw answers.
 */
#include "tests/e2e/support/live_service.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/service/support/service_folder.h"
#include "tests/service/support/trace_config.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kPassPhrase[] = "phrase de la recette";
constexpr auto kStartTimeout = 90s; // the sanitizer builds start slowly
// Characters kept from the end of each trace file and of pcscd's log in Diagnostics(); the
// service's output gets four times as many, 24000.
constexpr std::size_t kTraceTail = 6000;
constexpr std::size_t kMaxReaders = 8;

std::string Tail(const std::string& text, std::size_t size)
{
    // Keeps only the last `size` characters, marked "[...]" when cut: "abcdefghij" with size 4
    // gives "[...]ghij".
    return text.size() > size ? "[...]" + text.substr(text.size() - size) : text;
}

// TSAN_OPTIONS for the service: the test's own, with the suppressions of this build.
std::string ThreadSanitizerOptions(const char* inherited)
{
    // A missing TSAN_OPTIONS counts as empty, so with no suppressions file built in, no variable
    // is passed on.
    std::string options = inherited != nullptr ? inherited : "";
#ifdef LIVE_SERVICE_TSAN_SUPPRESSIONS
    // A suppressions= already in the test's options wins; otherwise it is appended, separated by a
    // space only when options already hold something.
    if (options.find("suppressions=") == std::string::npos)
        options += std::string(options.empty() ? "" : " ") + "suppressions=" + LIVE_SERVICE_TSAN_SUPPRESSIONS;
#endif
    return options;
}

} // namespace

std::string LiveService::SkipReason()
{
    // The first failing check gives the reason; the test main turns any non-empty reason into exit
    // code 77.
    if (::geteuid() != 0) return "needs root to start pcscd";
    if (::access(LIVE_SERVICE_PCSCD, X_OK) != 0) return std::string("no pcscd program at ") + LIVE_SERVICE_PCSCD;
    if (::access(LIVE_SERVICE_ZELMOR, X_OK) != 0) return std::string("no service program at ") + LIVE_SERVICE_ZELMOR;
    if (std::string(LIVE_SERVICE_TOKEN_KEY).empty()) return "built with an outside token key: tokens cannot be opened";
    return "";
}

LiveService::LiveService(LiveServiceOptions options) : options_(std::move(options))
{
    // Nine cards, or none, throw here before any file or port is made.
    if (options_.cards.empty() || options_.cards.size() > kMaxReaders)
        throw std::invalid_argument("a live service has 1 to 8 readers");
    if (!options_.readerNames.empty() && options_.readerNames.size() != options_.cards.size())
        throw std::invalid_argument("a live service names all its readers or none");
    std::vector<std::string> names = options_.readerNames;
    // readerNames is either empty or as long as cards, so this fills every name or none: three
    // cards and no names give "Cordalis Sim 1" to "Cordalis Sim 3".
    for (std::size_t i = names.size() + 1; i <= options_.cards.size(); ++i)
        names.push_back("Cordalis Sim " + std::to_string(i));
    readers_ = std::make_unique<sim::ifd::PcscdHarness>(dir_.File("pcscd"), names);
    // May yield an empty key; Start() reports that instead of throwing here.
    tokenKey_ = token_decoder::LoadPrivateKey(LIVE_SERVICE_TOKEN_KEY);
    httpPort_ = testsupport::FreeLoopbackPort();
    // The two ports are only found free now; the service binds them at launch, and the loop keeps
    // them distinct.
    do httpsPort_ = testsupport::FreeLoopbackPort();
    while (httpsPort_ == httpPort_);
    // Last, because the settings file names both ports.
    WriteFiles();
}

LiveService::~LiveService()
{
    if (::testing::Test::HasFailure()) {
        std::cerr << "--- the live service at the failure\n" << Diagnostics() << "\n";
        // Everything (whole traces, pcscd's log, the readers' APDU logs) kept on request.
        if (const char* keep = std::getenv("LIVE_SERVICE_KEEP_DIR"); keep != nullptr && *keep != '\0') {
            KeepFiles(keep);
        }
    }
    // The service ends before the pcscd it reads from is stopped.
    Kill();
    readers_.reset(); // stops the pcscd it started
}

void LiveService::KeepFiles(const std::string& target) const
{
    namespace fs = std::filesystem;
    std::error_code error;
    // The walk ends on the first iteration error; a failed create or copy only sets `error` until
    // the next successful increment clears it, so one bad file does not stop the copy.
    for (fs::recursive_directory_iterator it(dir_.path(), error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file()) continue; // sockets and locks stay
        // Keeps each file's path relative to the service folder under `target`.
        const fs::path copy = fs::path(target) / fs::relative(it->path(), dir_.path());
        fs::create_directories(copy.parent_path(), error);
        fs::copy_file(it->path(), copy, fs::copy_options::overwrite_existing, error);
    }
    std::cerr << "--- kept in " << target << "\n";
}

void LiveService::WriteFiles()
{
    testsupport::WriteServiceFolder(dir_, options_.tracePriority, kPassPhrase);
    std::filesystem::create_directories(dir_.File("cards"));

    std::ostringstream settings;
    settings << testsupport::ServiceSettingsHead(dir_, httpPort_, httpsPort_) << "ui=headless\n"
             << "reader_choice=" << options_.readerChoice << "\n";
    // Left out when zero so the service uses its own default.
    if (options_.threads > 0) settings << "threads=" << options_.threads << "\n";
    settings << "[brimsel]\nroots_file=" << LIVE_SERVICE_PKI_ROOTS << "\n"
             << "[torvex]\nLibraryDir=\n"
             << "[nolt]\npkcs11_module=\n"
             << options_.extraSettings;
    dir_.Write("settings.ini", settings.str());
    ::chmod(SettingsFile().c_str(), 0600);
}

::testing::AssertionResult LiveService::Start()
{
    // pid_ stays set after Stop(), so an object starts its service once.
    if (pid_ > 0) return ::testing::AssertionFailure() << "the service was started already";
    if (!tokenKey_) return ::testing::AssertionFailure() << "cannot read the token key " << LIVE_SERVICE_TOKEN_KEY;
    try {
        // pcscd must run before cards are inserted and before the service looks for readers.
        readers_->Start();
    } catch (const std::exception& error) {
        return ::testing::AssertionFailure() << "pcscd: " << error.what();
    }
    for (std::size_t i = 0; i < options_.cards.size(); ++i) {
        // An empty file name leaves that reader without a card.
        if (options_.cards[i].empty()) continue;
        if (auto inserted = InsertCard(i, options_.cards[i]); !inserted) return inserted;
    }
    std::string why;
    if (!Launch(why) || !WaitAnswering(why)) return ::testing::AssertionFailure() << why << "\n" << Diagnostics();
    return ::testing::AssertionSuccess();
}

bool LiveService::Launch(std::string& why)
{
    // Everything the child needs is made before fork: it only calls exec then.
    std::vector<std::string> environment = {
        "PATH=/usr/bin:/bin",
        "HOME=" + dir_.File("home"),
        "XDG_RUNTIME_DIR=" + dir_.File("run"),
        "CORDALIS_SETTINGS=" + SettingsFile(),
    };
    // The version marker files, "mirdal.ini", the related installations and the
    // virtual-card configuration stay in the test's folder, never the machine's.
    for (const auto& [name, value] : testsupport::WindowsFolderEnvironment(dir_))
        environment.push_back(name + "=" + value);
    // Sanitizer variables pass only when the test's own environment sets them.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    if (const std::string tsan = ThreadSanitizerOptions(std::getenv("TSAN_OPTIONS")); !tsan.empty())
        environment.push_back("TSAN_OPTIONS=" + tsan);
    std::vector<char*> envp;
    // envp points into `environment`'s strings, which outlive the execve in the child.
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = LIVE_SERVICE_ZELMOR;
    char* argv[] = {program.data(), nullptr};
    const std::string output = dir_.File("zelmor.out");
    // Close-on-exec keeps this descriptor out of other programs; the dup2 copies in the child do
    // not carry the flag, so stdout and stderr survive execve.
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        why = "cannot create " + output;
        return false;
    }
    // Read before fork so the child can tell it was reparented before its death signal was set.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out);
        why = "fork failed";
        return false;
    }
    if (pid == 0) {
        // The service must not outlive a test program that crashes or is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent died between fork and prctl: the child would never get its SIGTERM, so it
        // ends at once.
        if (::getppid() != parent) ::_exit(126);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(out);
    pid_ = pid;
    // Clears the previous child's cached status so Running() follows the new one.
    status_.reset();
    return true;
}

bool LiveService::WaitAnswering(std::string& why)
{
    const auto deadline = Clock::now() + kStartTimeout;
    bool plain = false;
    bool tls = false;
    while (Clock::now() < deadline) {
        // A service that exits during start ends the wait at once instead of after 90 s.
        if (!Running()) {
            why = "the service ended at start";
            return false;
        }
        // Plain HTTP is probed first and TLS only once plain answers; each probe waits up to 5 s,
        // and a failed answer gives -1, never 200.
        if (!plain) plain = StatusCode(Get("/version", false, 5000).bytes) == 200;
        if (plain && !tls) tls = StatusCode(Get("/version", true, 5000).bytes) == 200;
        if (plain && tls) return true;
        std::this_thread::sleep_for(50ms);
    }
    why = "the service did not answer \"/version\" in time";
    return false;
}

bool LiveService::Running()
{
    // Once reaped the child cannot be waited again, so the cached status answers from then on.
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    // WNOHANG returns 0 while the child runs; an error return also counts as running.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

int LiveService::Stop(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0) return -1;
    // An already ended service is not signalled; its cached status gives the code.
    if (Running()) ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + timeout;
    while (Running() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    // Still running after `timeout`: killed and reported as -1.
    if (Running()) {
        Kill();
        return -1;
    }
    if (WIFEXITED(*status_)) return WEXITSTATUS(*status_);
    // A service ended by SIGTERM gives 128 + 15 = 143.
    if (WIFSIGNALED(*status_)) return 128 + WTERMSIG(*status_);
    return -1;
}

void LiveService::Kill()
{
    // Nothing to do when never started or already reaped.
    if (!Running()) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Blocks until the killed child is reaped, so no zombie remains.
    if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
}

long LiveService::OpenDescriptors() const
{
    std::error_code error;
    long count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid_) + "/fd", error), end;
         !error && it != end; it.increment(error))
        ++count;
    // An unreadable folder, for an ended process or pid_ -1, gives -1.
    return error ? -1 : count;
}

long LiveService::RssKib() const
{
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

testsupport::RawAnswer LiveService::Send(const std::string& request, bool tls, int timeoutMs) const
{
    return testsupport::RawExchange(tls ? httpsPort_ : httpPort_, tls, request, timeoutMs);
}

testsupport::RawAnswer LiveService::Get(const std::string& target, bool tls, int timeoutMs) const
{
    // The port goes into the request's Host header as well as choosing the connection.
    return Send(testsupport::RequestLine("GET", target, tls ? httpsPort_ : httpPort_), tls, timeoutMs);
}

::testing::AssertionResult LiveService::InsertCard(std::size_t reader, const std::string& fixtureName)
{
    const std::string path = std::string(LIVE_SERVICE_CARDS_DIR) + "/" + fixtureName;
    if (::access(path.c_str(), R_OK) != 0) return ::testing::AssertionFailure() << "no card file " << path;
    return InsertCardImage(reader, testsupport::ReadFile(path));
}

::testing::AssertionResult LiveService::InsertCardImage(std::size_t reader, const std::string& imageText)
{
    // Reader indexes are checked against the harness, not against options_.cards.
    if (reader >= readers_->Readers().size()) return ::testing::AssertionFailure() << "no reader " << reader;
    try {
        // A file of its own each time: the driver takes a new file for a new card.
        readers_->Reader(reader).control.InsertCard(
            dir_.Write("cards/card" + std::to_string(++cardNumber_), imageText));
    } catch (const std::exception& error) {
        return ::testing::AssertionFailure() << error.what();
    }
    // Success only once PC/SC itself reports the card present.
    if (!readers_->WaitForCard(reader, true))
        return ::testing::AssertionFailure() << "PC/SC shows no card in " << readers_->Reader(reader).pcscName;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult LiveService::PullCard(std::size_t reader)
{
    if (reader >= readers_->Readers().size()) return ::testing::AssertionFailure() << "no reader " << reader;
    readers_->Reader(reader).control.RemoveCard();
    if (!readers_->WaitForCard(reader, false))
        return ::testing::AssertionFailure() << "PC/SC still shows a card in " << readers_->Reader(reader).pcscName;
    return ::testing::AssertionSuccess();
}

token_decoder::Result LiveService::OpenToken(const std::string& answer) const
{
    token_decoder::Result result;
    // The field is passed to the decoder exactly as written in the page.
    const auto field = FormField(answer, "Orvane");
    if (!field) {
        result.error = "no \"Orvane\" field in the answer";
        return result;
    }
    if (!tokenKey_) {
        result.error = "no token key";
        return result;
    }
    return token_decoder::Decode(*field, tokenKey_.get());
}

std::string LiveService::Output() const
{
    return testsupport::ReadFile(dir_.File("zelmor.out"));
}

std::string LiveService::SanitizerReports() const
{
    std::istringstream output(Output());
    std::string reports;
    for (std::string line; std::getline(output, line);) {
        // Matches the sanitizers' report headers and UBSan's "runtime error:" lines.
        if (line.find("Sanitizer") != std::string::npos || line.find("runtime error:") != std::string::npos)
            reports += line + "\n";
    }
    return reports;
}

std::string LiveService::Traces() const
{
    std::string all;
    for (const auto& category : testsupport::kSevenCategories)
        all += testsupport::ReadFile(testsupport::CategoryLog(dir_.File("log"), category));
    return all;
}

std::string LiveService::Diagnostics() const
{
    // Empty trace categories are left out; pcscd's log is always listed.
    std::string text = "--- service output (" + dir_.File("zelmor.out") + ")\n" + Tail(Output(), 4 * kTraceTail);
    for (const auto& category : testsupport::kSevenCategories) {
        const std::string log = testsupport::ReadFile(testsupport::CategoryLog(dir_.File("log"), category));
        if (!log.empty()) text += "--- trace " + category + "\n" + Tail(log, kTraceTail);
    }
    text += "--- pcscd log\n" + Tail(testsupport::ReadFile(readers_->LogFile().string()), kTraceTail);
    return text;
}

int StatusCode(const std::string& answer)
{
    // Needs "HTTP/1.", a space at index 8 and three digits at 9 to 11: "HTTP/1.1 404 Not Found"
    // gives 404, "HTTP/2 200" gives -1.
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12 || answer[8] != ' ') return -1;
    int code = 0;
    for (std::size_t i = 9; i < 12; ++i) {
        if (answer[i] < '0' || answer[i] > '9') return -1;
        code = code * 10 + (answer[i] - '0');
    }
    return code;
}

std::string Body(const std::string& answer)
{
    const auto end = answer.find("\r\n\r\n");
    // The four bytes of the blank line are skipped.
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

std::optional<std::string> FormField(const std::string& answer, const std::string& name)
{
    // Matches only a name attribute directly followed by its value attribute; the value ends at
    // the next double quote.
    const std::string start = "name=\"" + name + "\" value=\"";
    const auto at = answer.find(start);
    if (at == std::string::npos) return std::nullopt;
    const auto from = at + start.size();
    const auto end = answer.find('"', from);
    if (end == std::string::npos) return std::nullopt;
    return answer.substr(from, end - from);
}

} // namespace e2e

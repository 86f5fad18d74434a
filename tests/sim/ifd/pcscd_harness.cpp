/*
 * Runs one pcscd that serves the simulated readers for the test binary. Start resets each reader's
 * control folder and writes a reader.conf.d with one entry per reader, naming its control folder
 * and the simulator driver. It takes a lock shared with other builds, then either reuses a running
 * pcscd that lists all the readers or forks its own. It then waits until every reader appears and
 * records the name pcscd gave it. WaitForCard and ResetReaders poll pcscd through fresh contexts
 * and need those names. PcscdEnvironment ties Start and Stop to gtest's global set-up and
 * tear-down on one static harness.
 */
#include "tests/sim/ifd/pcscd_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "tests/sim/ifd/pcsc_client.h"
#include "tests/sim/ifd/pcscd_lock.h"

namespace sim::ifd {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(5);
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// Waiting for another build's pcscd ends well before the tests' CTest time-out (300 s and more).
constexpr auto kLockWait = std::chrono::seconds(200);

// pcscd names a configured reader "<friendly name> XX YY" (reader index, slot).
std::optional<std::string> PcscNameOf(const std::string& friendlyName, const std::vector<std::string>& listed)
{
    for (const auto& name : listed) {
        // Matches the friendly name, a space and exactly five more characters: "R" matches "R 00
        // 00" (1+6 = 7 characters). The length test keeps "Sim 1" from matching "Sim 10 00 00" (12
        // characters, not 11).
        if (name.size() == friendlyName.size() + 6 && name.starts_with(friendlyName + " ")) return name;
    }
    return std::nullopt;
}

std::string LogTail(const std::filesystem::path& log)
{
    std::ifstream in(log, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t kTail = 2000;
    // Only the last 2000 bytes of the log go into error messages.
    return text.size() > kTail ? text.substr(text.size() - kTail) : text;
}

} // namespace

std::vector<std::string> PcscdHarness::DefaultReaderNames()
{
    return {"Cordalis Sim 1", "Cordalis Sim 2", "Cordalis Sim 3", "Cordalis Sim 4"};
}

PcscdHarness::PcscdHarness(std::filesystem::path workDir, std::vector<std::string> friendlyNames)
    : workDir_(std::move(workDir))
{
    for (std::size_t i = 0; i < friendlyNames.size(); ++i) {
        // Reader i uses control folder readers/<i+1> under the work directory; its pcscName stays
        // empty until WaitForReaders finds it.
        readers_.push_back({friendlyNames[i], "", ControlFolder(workDir_ / "readers" / std::to_string(i + 1))});
    }
}

PcscdHarness::~PcscdHarness()
{
    // A destructor must not throw, so a failure in Stop is dropped here.
    try {
        Stop();
    } catch (...) {
    }
}

void PcscdHarness::WriteReaderConfiguration() const
{
    const auto configDir = workDir_ / "reader.conf.d";
    // The directory is rebuilt on each start so no entry from an earlier configuration remains.
    std::filesystem::remove_all(configDir);
    std::filesystem::create_directories(configDir);
    std::ofstream out(configDir / "cordalis-sim", std::ios::binary);
    for (const auto& reader : readers_) {
        out << "FRIENDLYNAME \"" << reader.friendlyName << "\"\n"
            << "DEVICENAME " << reader.control.Dir().string() << "\n"
            << "LIBPATH " << CARDSIM_IFD_DRIVER << "\n\n";
    }
    if (!out.flush()) throw std::runtime_error("cannot write the reader configuration in " + configDir.string());
}

void PcscdHarness::Start()
{
    std::filesystem::create_directories(workDir_);
    // Readers are reset before pcscd reads them, so none starts with a card.
    for (const auto& reader : readers_) reader.control.Reset();
    WriteReaderConfiguration();

    HoldPcscdLock(kLockWait);
    const PcscContext probe;
    if (probe.Result() == SCARD_S_SUCCESS) {
        // One pcscd per machine: use a running one only when it serves our readers.
        if (!ListsAllReaders()) {
            // On Debian the pcscd package starts the system's pcscd on demand (socket
            // activation): the first PC/SC call of any program brings it up.
            throw std::runtime_error("a pcscd runs already, without the simulated readers (on Debian, the "
                                     "system's: the pcscd package starts it on demand through pcscd.socket); "
                                     "stop it for this session with: systemctl stop pcscd.socket "
                                     "pcscd.service (the tests start their own with " +
                                     (workDir_ / "reader.conf.d").string() + ")");
        }
        WaitForReaders();
        return;
    }
    // SCARD_E_NO_SERVICE means no pcscd answers. Any other failure is reported instead of
    // launching a second daemon.
    if (probe.Result() != SCARD_E_NO_SERVICE) {
        throw std::runtime_error("SCardEstablishContext answered " + std::to_string(probe.Result()));
    }
    Launch();
    WaitForReaders();
}

void PcscdHarness::Launch()
{
    const std::string pcscd = CARDSIM_PCSCD;
    const std::string configDir = (workDir_ / "reader.conf.d").string();
    const std::string log = LogFile().string();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // pcscd must not outlive a test program that crashes or is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(126);
        // pcscd's output is appended to the log that error messages quote; if the file cannot be
        // opened, the child keeps the inherited output.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
        ::execl(pcscd.c_str(), "pcscd", "--foreground", "--config", configDir.c_str(), "--apdu",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_ = pid;
}

bool PcscdHarness::ListsAllReaders() const
{
    const PcscContext context;
    if (context.Result() != SCARD_S_SUCCESS) return false;
    const auto listed = context.Readers();
    for (const auto& reader : readers_) {
        if (!PcscNameOf(reader.friendlyName, listed)) return false;
    }
    return true;
}

void PcscdHarness::WaitForReaders()
{
    const auto deadline = Clock::now() + kStartTimeout;
    while (Clock::now() < deadline) {
        if (pid_ > 0) {
            int status = 0;
            // A child that has already exited means pcscd failed at start. Clearing pid_ keeps
            // Stop from signalling a process that was already reaped.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("pcscd ended at start; its log (" + LogFile().string() + "):\n" +
                                         LogTail(LogFile()));
            }
        }
        // A new context is made on each pass because pcscd may only now be accepting connections.
        const PcscContext context;
        if (context.Result() == SCARD_S_SUCCESS) {
            const auto listed = context.Readers();
            bool all = true;
            for (auto& reader : readers_) {
                const auto name = PcscNameOf(reader.friendlyName, listed);
                if (name) reader.pcscName = *name;
                // Every reader is still visited, so each found name is recorded even when another
                // is missing.
                all = all && name.has_value();
            }
            if (all) return;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // The child is stopped before throwing so it does not stay running.
    Stop();
    throw std::runtime_error("pcscd did not list the simulated readers in time; its log (" + LogFile().string() +
                             "):\n" + LogTail(LogFile()));
}

void PcscdHarness::Stop()
{
    // Nothing is stopped unless pid_ is positive. Otherwise pcscd gets SIGTERM, and SIGKILL if it
    // has not exited after 5 s.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + kStopTimeout;
    int status = 0;
    // waitpid with WNOHANG returns 0 while the child runs; a pid or an error ends the loop.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    pid_ = -1;
}

void PcscdHarness::ResetReaders()
{
    for (const auto& reader : readers_) reader.control.Reset();
    for (std::size_t i = 0; i < readers_.size(); ++i) {
        if (!WaitForCard(i, false)) throw std::runtime_error("pcscd still shows a card in " + readers_[i].pcscName);
    }
}

bool PcscdHarness::WaitForCard(std::size_t index, bool present, std::chrono::milliseconds timeout) const
{
    const PcscContext context;
    if (context.Result() != SCARD_S_SUCCESS) return false;
    SCARD_READERSTATE state{};
    // at() throws for an index beyond the configured readers.
    state.szReader = readers_.at(index).pcscName.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The remaining time is clamped at zero, so a passed deadline gives one non-blocking
        // check.
        const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
        const std::uint32_t rv = Code(SCardGetStatusChange(context.Get(), wait, &state, 1));
        if (rv != SCARD_S_SUCCESS) return false; // time-out or failure
        const bool hasCard = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
        if (hasCard == present) return true;
        // Passing back the state without the CHANGED bit makes the next call wait for a real
        // change rather than returning at once.
        state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
        if (Clock::now() >= deadline) return false;
    }
}

void PcscdEnvironment::SetUp()
{
    try {
        Harness().Start();
    } catch (const std::exception& error) {
        // The start error, which may carry pcscd's log tail, is reported as a gtest failure.
        FAIL() << error.what();
    }
}

void PcscdEnvironment::TearDown()
{
    Harness().Stop();
}

PcscdHarness& PcscdEnvironment::Harness()
{
    // A function-local static is built on the first call and destroyed at exit, when its
    // destructor calls Stop.
    static PcscdHarness harness(CARDSIM_PCSCD_WORK_DIR);
    return harness;
}

} // namespace sim::ifd

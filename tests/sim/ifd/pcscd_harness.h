// Runs pcscd with simulated readers for the tests that go through real PC/SC.
//
// The harness writes a reader configuration folder with one entry per reader (our
// driver, libifd_cardsim.so, and the reader's control folder as DEVICENAME), starts
// `pcscd -f -c <folder>` when no pcscd runs, waits until SCardListReaders shows the
// readers, and stops only the pcscd that it started. pcscd listens on one socket per
// machine: every test that uses it carries the CTest label `integration` and the
// RESOURCE_LOCK `pcscd`, and Start() first takes the machine's simulated-pcscd lock for the
// whole process (pcscd_lock.h), so that other builds' tests, run.sh and bench.sh wait.
//
// In a test program: register the environment once, then use its harness:
//
//   const auto* const kPcscd = ::testing::AddGlobalTestEnvironment(new sim::ifd::PcscdEnvironment);
//   ...
//   auto& readers = sim::ifd::PcscdEnvironment::Harness();
//   readers.Reader(0).control.InsertCard(fixture);
//   ASSERT_TRUE(readers.WaitForCard(0, true));
//   SCardConnect(context, readers.Reader(0).pcscName.c_str(), ...);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/ifd/control_folder.h"

namespace sim::ifd {

struct SimulatedReader {
    std::string friendlyName; // FRIENDLYNAME in the reader configuration
    std::string pcscName;     // as PC/SC lists it: "<friendly name> <index> 00"
    ControlFolder control;
};

class PcscdHarness {
public:
    // Readers "Cordalis Sim 1" to "Cordalis Sim 4", in this order.
    static std::vector<std::string> DefaultReaderNames();

    // `workDir` receives the reader configuration, the control folders and pcscd's log.
    explicit PcscdHarness(std::filesystem::path workDir, std::vector<std::string> friendlyNames = DefaultReaderNames());
    ~PcscdHarness();
    PcscdHarness(const PcscdHarness&) = delete;
    PcscdHarness& operator=(const PcscdHarness&) = delete;

    // Empties the control folders, then makes sure pcscd runs and lists every reader.
    // Throws std::runtime_error with the reason (and where pcscd's log is).
    void Start();
    // Stops pcscd if this harness started it; a no-op otherwise.
    void Stop();
    bool StartedPcscd() const { return pid_ > 0; }

    const std::vector<SimulatedReader>& Readers() const { return readers_; }
    const SimulatedReader& Reader(std::size_t index) const { return readers_.at(index); }

    // No card and no fault in any reader, APDU logs emptied, and pcscd showing every
    // reader empty. Throws when pcscd does not follow within a few seconds.
    void ResetReaders();
    // Waits until PC/SC shows a card in the reader (present) or none (!present).
    bool WaitForCard(std::size_t index, bool present,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    std::filesystem::path LogFile() const { return workDir_ / "pcscd.log"; }

private:
    void WriteReaderConfiguration() const;
    void Launch();
    void WaitForReaders();
    bool ListsAllReaders() const;

    std::filesystem::path workDir_;
    std::vector<SimulatedReader> readers_;
    pid_t pid_ = -1;
};

// Starts the harness (work folder inside the build tree) before the first test of the
// program and stops it after the last; each test still calls ResetReaders() first.
class PcscdEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
    static PcscdHarness& Harness();
};

} // namespace sim::ifd

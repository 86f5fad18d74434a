// The machine's one simulated pcscd: whoever starts pcscd holds an flock on
// /tmp/cordalis-pcscd.lock from before its "does a pcscd run?" check until its pcscd has
// ended, and writes its PID in the file (scripts/pcscd-lock.sh does the same for the
// scripts and the shell tests). In a test program one holder serves the whole process: the
// file is opened once (close-on-exec, so pcscd and other children do not inherit it) and
// kept across Stop()/Start() and across several harnesses, since a lock belongs to its
// open file and a second open in the same process would wait for itself.
#pragma once

#include <chrono>
#include <string>

namespace sim::ifd {

inline constexpr const char* kPcscdLockFile = "/tmp/cordalis-pcscd.lock";

// Takes the lock for this process unless it holds it already, waiting at most `wait`
// (less than the tests' CTest time-out). Throws std::runtime_error naming the holder's
// PID when the wait ends, or the reason when the file cannot be used; a process holding
// one file refuses to hold another (its pcscd would be guarded by neither).
void HoldPcscdLock(std::chrono::seconds wait, const std::string& path = kPcscdLockFile);

// Closes the file held, if any, so that the next HoldPcscdLock takes a lock afresh. For
// the lock's own tests only: a process that runs a pcscd keeps its hold until it ends.
void ReleasePcscdLock();

} // namespace sim::ifd

// A desktop for the tests: a virtual X server (Xvfb) on a display it picks itself, and a
// D-Bus session bus, both ended when the session ends. The process's DISPLAY,
// DBUS_SESSION_BUS_ADDRESS and NO_AT_BRIDGE point at them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class DesktopSession {
public:
    DesktopSession() = default;
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Starts both; false with the reason when no X server could start.
    bool Start(std::string& why);
    const std::string& display() const { return display_; }

private:
    pid_t xvfb_ = -1;
    pid_t bus_ = -1;
    std::string display_;
};

// The one desktop of this test program, started at first use and ended with the program;
// null (and the reason) when no X server could start.
DesktopSession* SharedDesktop(std::string& why);

// Runs `args` (an absolute program first) and gives its standard output; the exit code
// in `status`, -1 when it did not end within `timeoutMs` (it is then killed).
std::string RunTool(const std::vector<std::string>& args, int& status, int timeoutMs = 10000);

// The X window id of the visible (mapped) top-level window named exactly `title`, waited
// for up to 30 s (a first window under a sanitizer on a busy machine is slow); empty when
// none came.
std::string WaitForWindow(const std::string& title);
// True once no visible top-level window is named exactly `title` (waited for up to 10 s).
bool WaitForWindowGone(const std::string& title);
// Focuses window `id` (waiting until it has the focus) and types `keys` (xdotool key
// names) into it as a user would. The keys are sent when it returns; what they do is for
// the caller to wait for.
bool TypeKeys(const std::string& id, const std::vector<std::string>& keys);

} // namespace testsupport

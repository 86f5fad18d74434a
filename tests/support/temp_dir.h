// Test helpers: a temporary folder removed at the end of the test, and an
// environment variable set for the test's duration.
#pragma once

#include <optional>
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string File(const std::string& name) const;
    // Writes `contents` byte for byte into path()/name and returns the full path.
    std::string Write(const std::string& name, const std::string& contents) const;

private:
    std::string path_;
};

// Reads a whole file byte for byte (empty when it cannot be opened).
std::string ReadFile(const std::string& path);

class ScopedEnv {
public:
    // Sets `name` to `value`, or unsets it when `value` is nullopt; restores on exit.
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

} // namespace testsupport

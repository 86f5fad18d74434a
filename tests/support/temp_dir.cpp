/*
 * Makes a uniquely named folder under the system temporary directory and removes the whole tree
 * when the object is destroyed. File and Write build paths inside it, and Write also creates any
 * parent folders a name needs. ScopedEnv records a variable's earlier value, or its absence,
 * before changing it and puts that back on destruction.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir()
{
    // mkdtemp rewrites the six trailing X characters in place, so the pattern is passed as
    // writable data and becomes the folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "cordalis-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const
{
    return path_ + "/" + name;
}

std::string TempDir::Write(const std::string& name, const std::string& contents) const
{
    const std::string full = File(name);
    // Creating the parent folders lets a name such as "sub/file.txt" work.
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // The stream state is checked after writing, so a failure to open or to write throws.
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name))
{
    // The old value is copied at once, because the storage getenv returns may not survive setenv
    // or unsetenv.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (previous_)
        setenv(name_.c_str(), previous_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

} // namespace testsupport

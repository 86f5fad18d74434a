// The embedded server's error log: lines appended to a file of the service's own user,
// never to one planted where it goes (a shared folder), and kept to a size as the trace
// files are: moved into one backup when the next line would take it past that size.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

namespace zelmor {

// The size the error log stays within: the trace configuration's rotation size when it
// rotates its files, else the size of the shipped configuration (5 MiB).
std::size_t TailleMaxJournalErreurs();

class JournalErreurs {
public:
    explicit JournalErreurs(std::string chemin) : chemin_(std::move(chemin)) {}

    // Appends `ligne` (an empty one only creates the file). Empty when written, else why
    // it was dropped: the file is not a regular file of this user with one link, or
    // cannot be opened.
    std::string ecrire(const std::string& ligne) const;

    const std::string& chemin() const { return chemin_; }

private:
    std::string chemin_;
    mutable std::mutex mutex_; // workers write at once; the one that finds it full rotates
};

} // namespace zelmor

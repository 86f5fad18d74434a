/*
 * Starts a helper program with posix_spawn, leaving it only the standard descriptors. A detached
 * thread reaps the child, so the caller never waits for it.
 */
#include "service/ui/launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace ui {

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args)
{
    // Relative names are refused, so posix_spawn never searches a path.
    if (program.empty() || program[0] != '/') return false;
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The argv pointers point into `words`, which must outlive the posix_spawn call below.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    // The listening sockets and trace files must not live on in the helper.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    // The detached thread captures only the pid. waitpid is retried when a signal interrupts it
    // and stops on any other outcome.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace ui

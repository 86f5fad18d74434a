// Menu commands for a service without a desktop: an owner-only Unix socket in the
// runtime folder takes one command word per connection ("zelmor --menu <word>").
//
// Protocol: the client sends the word and a line feed; the service answers "ok\n" once
// the command is handed to its loop, or "inconnu\n" for an unknown word, and closes.
// Only a peer of the same user is served.
#pragma once

#include <string>

namespace ui {

// The menu command of a word ("version", "etat", "avance", "log", "aide", "arreter"),
// or kCommandNone.
int CommandFromWord(const std::string& word);

// The socket's path in the runtime folder.
std::string CommandSocketPath(const std::string& runtimeFolder);

// Listening socket bound on CommandSocketPath (a stale socket file is replaced; the
// caller holds the single-instance lock). Returns the descriptor, or -1.
int ListenForCommands(const std::string& runtimeFolder);

// Peer check and line reading for one accepted connection.
bool PeerIsSameUser(int fd);

// Client side: sends `word` to the running service and gives its reply line.
// Returns 0 when the service answered "ok", 1 when it refused the word, 2 when no
// service answered.
int SendMenuCommand(const std::string& runtimeFolder, const std::string& word, std::string& reply);

} // namespace ui

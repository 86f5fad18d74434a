// The temporary folder a test runs the zelmor program in: its folders, trace
// configuration, certificate and pass-phrase file, and the settings that point the
// program at them.
#pragma once

#include <map>
#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

// A port of 127.0.0.1 that nothing listens on right now (0 when none could be had).
int FreeLoopbackPort();

// Makes home/, run/ and config/ (both owner-only) and log/ in `dir`, the trace configuration
// in config/ at `tracePriority` with its logs in log/, and config/zelmorcertifie.pem with
// its key encrypted under `passPhrase`, given in config/passphrase (both owner-only).
void WriteServiceFolder(const TempDir& dir, const std::string& tracePriority, const std::string& passPhrase);

// The [zelmor] section's first lines for the folder above: the two ports, the configuration
// folder, the certificate and its pass-phrase file. Callers add their own lines after it.
std::string ServiceSettingsHead(const TempDir& dir, int httpPort, int httpsPort);

// The Windows folders the service reads and writes (its version marker files, the
// related installations' "mirdal.ini", the virtual-card configuration), made in `dir`:
// PUBLIC public/, WINDIR windows/, ALLUSERSPROFILE and ProgramData allusers/. The service
// reads these names without case, so one spelling each covers "windir" too.
std::map<std::string, std::string> WindowsFolderEnvironment(const TempDir& dir);

// The environment that points the program at the folder: home/, run/, settings.ini, the
// stand-in library's call record calls.txt, and the Windows folders above. Callers add or
// override their own variables.
std::map<std::string, std::string> ServiceEnvironment(const TempDir& dir);

} // namespace testsupport

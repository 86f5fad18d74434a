/*
 * Builds the on-disk setup and environment for running the zelmor program from tests. It makes the
 * folders with their permissions, the trace configuration, and a certificate with its pass-phrase
 * file. It also produces the settings head that names these files and the environment variables
 * that lead the program to them. WriteServiceFolder prepares the files that ServiceSettingsHead
 * and ServiceEnvironment then point at.
 */
#include "tests/service/support/service_folder.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/http/test_certificate.h"
#include "tests/service/support/trace_config.h"

namespace testsupport {

// Binds port 0 so the kernel picks a port, reads it back with getsockname and closes the socket.
// Any failed step returns 0.
int FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

void WriteServiceFolder(const TempDir& dir, const std::string& tracePriority, const std::string& passPhrase)
{
    // create_directories accepts folders that already exist, so the call can be repeated on the
    // same folder.
    for (const char* folder : {"home", "run", "config", "log"}) std::filesystem::create_directories(dir.File(folder));
    ::chmod(dir.File("run").c_str(), 0700);
    ::chmod(dir.File("config").c_str(), 0700);
    WriteServiceTraceConfig(dir.File("config"), dir.File("log"), tracePriority);
    const std::string certificate = dir.File("config/zelmorcertifie.pem");
    WriteTestCertificate(certificate, passPhrase);
    ::chmod(certificate.c_str(), 0600);
    ::chmod(dir.Write("config/passphrase", passPhrase + "\n").c_str(), 0600);
}

std::string ServiceSettingsHead(const TempDir& dir, int httpPort, int httpsPort)
{
    // Each path goes on its own line. config_dir ends with "/", like settings_.configDir in
    // ServerTest.
    return "[zelmor]\nhttp_port=" + std::to_string(httpPort) + "\nhttps_port=" + std::to_string(httpsPort) +
           "\nconfig_dir=" + dir.File("config") + "/\ncertificate=" + dir.File("config/zelmorcertifie.pem") +
           "\nkey_passphrase_file=" + dir.File("config/passphrase") + "\n";
}

std::map<std::string, std::string> WindowsFolderEnvironment(const TempDir& dir)
{
    for (const char* folder : {"public", "windows", "allusers"}) std::filesystem::create_directories(dir.File(folder));
    return {
        {"PUBLIC", dir.File("public")},
        {"WINDIR", dir.File("windows")},
        {"ALLUSERSPROFILE", dir.File("allusers")},
        {"ProgramData", dir.File("allusers")},
    };
}

std::map<std::string, std::string> ServiceEnvironment(const TempDir& dir)
{
    std::map<std::string, std::string> environment = WindowsFolderEnvironment(dir);
    // insert keeps an existing key, but none of these names is among the Windows ones, so all five
    // are added.
    environment.insert({
        {"HOME", dir.File("home")},
        {"XDG_RUNTIME_DIR", dir.File("run")},
        {"CORDALIS_SETTINGS", dir.File("settings.ini")},
        {"LOCALAPPDATA", dir.File("home")},
        {"ZELMOR_TEST_CALLS", dir.File("calls.txt")},
    });
    return environment;
}

} // namespace testsupport

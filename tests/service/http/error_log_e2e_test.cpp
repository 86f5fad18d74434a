// The embedded server's error log through the real server: lines go only into a regular
// file of the service's own user with one link, the file stays within the trace files'
// rotation size with one backup, and a failed handshake names no request.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "service/http/error_log.h"
#include "tests/service/support/server_fixture.h"

namespace {

using testsupport::ReadFile;

class ErrorLogTest : public testsupport::ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // One worker: every connection runs on the same connection record of the
        // embedded server, one after the other.
        settings_.threads = 1;
    }

    void TearDown() override
    {
        ServerTest::TearDown();
        // The trace library keeps a configuration's rotation across its restarts until a
        // configuration names it again: the tests after these in this program start with
        // none, as the first ones did.
        std::string xml = ReadFile(ConfigDir() + "/log4crc.xml");
        xml.insert(xml.find("</config>"), "<nbmaxfile>0</nbmaxfile><filesize>0</filesize>");
        dir_.Write("config/log4crc.xml", xml);
        EXPECT_TRUE(trace_.init(ConfigDir().c_str()));
        log4c_trace_fini();
    }

    // A connection to the TLS port that sends plain HTTP: the handshake fails and the
    // embedded server writes "sslize error: ..." to its error log. The request that
    // follows on the only worker is answered once that line is written.
    void FailHandshake()
    {
        const int port = Port(true);
        const testsupport::RawAnswer failed =
            testsupport::RawExchange(port, false, testsupport::RequestLine("GET", "/version", port));
        EXPECT_EQ(failed.bytes.find("HTTP/1.1 200"), std::string::npos) << failed.bytes;
        EXPECT_EQ(Get("/version").rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    }

    // Restarts the trace library on a configuration that rotates its files above `size`.
    void RotateTracesAt(unsigned size)
    {
        log4c_trace_fini();
        std::string xml = ReadFile(ConfigDir() + "/log4crc.xml");
        xml.insert(xml.find("</config>"), "<nbmaxfile>3</nbmaxfile><filesize>" + std::to_string(size) + "</filesize>");
        dir_.Write("config/log4crc.xml", xml);
        ASSERT_TRUE(trace_.init(ConfigDir().c_str()));
    }

    std::string Backup() const { return dir_.File("error1.bak"); }
};

mode_t ModeOf(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

off_t SizeOf(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// Something another user could plant where the error log goes (a shared folder) takes
// no line: a link (symbolic, or a second name of a file), a FIFO (which would hold a
// worker), a folder, a file of another user. The start says so in MAIN; the server
// serves on. Its own file, once the planted one is gone, takes the lines again.
TEST_F(ErrorLogTest, PlantedFilesAndLinksTakeNoLine)
{
    const std::string victim = dir_.Write("victim.txt", "kept as it is\n");
    const std::string& log = settings_.errorLog;
    const struct {
        const char* name;
        std::function<bool()> plant;
        bool needsRoot; // only root gives a file away
    } cases[] = {
        {"symbolic link", [&] { return ::symlink(victim.c_str(), log.c_str()) == 0; }, false},
        {"hard link", [&] { return ::link(victim.c_str(), log.c_str()) == 0; }, false},
        {"FIFO", [&] { return ::mkfifo(log.c_str(), 0666) == 0; }, false},
        {"folder", [&] { return ::mkdir(log.c_str(), 0777) == 0; }, false},
        {"file of another user",
         [&] {
             dir_.Write("error.log", "planted by nobody\n");
             return ::chmod(log.c_str(), 0666) == 0 && ::chown(log.c_str(), 65534, 65534) == 0;
         },
         true},
    };
    const std::string warning = "WARN     MAIN Journal d'erreurs du serveur refuse, ses lignes seront perdues : " + log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        std::filesystem::remove_all(log);
        std::filesystem::remove(testsupport::CategoryLog(LogDir(), "MAIN"));
        ASSERT_TRUE(c.plant());
        const mode_t planted = ModeOf(log);
        const off_t plantedSize = S_ISDIR(planted) ? 0 : SizeOf(log);
        Start();
        FailHandshake();
        EXPECT_EQ(ModeOf(log), planted);
        if (!S_ISDIR(planted)) {
            EXPECT_EQ(SizeOf(log), plantedSize);
        }
        EXPECT_EQ(ReadFile(victim), "kept as it is\n");
        EXPECT_NE(Log("MAIN").find(warning), std::string::npos) << Log("MAIN");
        server_.reset();
    }
    std::filesystem::remove_all(log);
    std::filesystem::remove(testsupport::CategoryLog(LogDir(), "MAIN"));
    Start();
    FailHandshake();
    EXPECT_NE(ReadFile(log).find("] sslize error: "), std::string::npos) << ReadFile(log);
    EXPECT_EQ(ModeOf(log) & 07777, 0600u);
    EXPECT_EQ(Log("MAIN").find("Journal d'erreurs"), std::string::npos) << Log("MAIN");
}

// The error log stays within the traces' rotation size ("filesize" of "log4crc.xml", 5 MiB
// when the traces do not rotate): a line that would pass it first moves the file into
// its one backup "error1.bak", which replaces the older backup; both stay owner-only.
// When the backup's name cannot be taken, the file starts again instead of growing.
TEST_F(ErrorLogTest, RotatesIntoOneBackupAtTheTraceSize)
{
    EXPECT_EQ(zelmor::TailleMaxJournalErreurs(), 5242880u);
    RotateTracesAt(2000);
    ASSERT_EQ(zelmor::TailleMaxJournalErreurs(), 2000u);

    std::string old;
    while (old.size() + 9 <= 1995) old += "old line\n";
    dir_.Write("error.log", old);
    ::chmod(settings_.errorLog.c_str(), 0600);
    Start();
    FailHandshake();
    EXPECT_EQ(ReadFile(Backup()), old);
    const std::string first = ReadFile(settings_.errorLog);
    EXPECT_EQ(first.find('\n'), first.size() - 1) << first; // one line
    EXPECT_NE(first.find("] sslize error: "), std::string::npos) << first;

    // About twenty lines fill a file: forty rotate it at least once more.
    for (int i = 0; i < 40; ++i) {
        FailHandshake();
        ASSERT_LE(SizeOf(settings_.errorLog), 2000);
        ASSERT_LE(SizeOf(Backup()), 2000);
    }
    EXPECT_EQ(ReadFile(Backup()).find("old line"), std::string::npos);
    EXPECT_NE(ReadFile(Backup()).find("] sslize error: "), std::string::npos);
    EXPECT_GT(SizeOf(settings_.errorLog) + SizeOf(Backup()), 2000);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("error", 0) == 0) {
            EXPECT_TRUE(name == "error.log" || name == "error1.bak") << name;
        }
    }
    EXPECT_EQ(ModeOf(settings_.errorLog) & 07777, 0600u);
    EXPECT_EQ(ModeOf(Backup()) & 07777, 0600u);

    // A folder of the same name (not empty) cannot be replaced by the file.
    std::filesystem::remove(Backup());
    std::filesystem::create_directory(Backup());
    dir_.Write("error1.bak/kept", "kept\n");
    for (int i = 0; i < 40; ++i) {
        FailHandshake();
        ASSERT_LE(SizeOf(settings_.errorLog), 2000);
    }
    EXPECT_NE(ReadFile(settings_.errorLog).find("] sslize error: "), std::string::npos);
    EXPECT_EQ(ReadFile(dir_.File("error1.bak/kept")), "kept\n");
}

// A failed handshake on the worker that served a request names no request: the embedded
// server keeps the last request's method and URI in the worker's connection record, and
// the line is no part of that request.
TEST_F(ErrorLogTest, HandshakeErrorAfterARequestNamesNoRequest)
{
    Start();
    for (const bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "after a TLS request" : "after a plain request");
        std::filesystem::remove(settings_.errorLog);
        ASSERT_EQ(Get("/nodebug?SERVEUR=https://retour.invalid/", tls).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
        FailHandshake();
        const std::string lines = ReadFile(settings_.errorLog);
        EXPECT_NE(lines.find("] [error] [client 127.0.0.1] sslize error: "), std::string::npos) << lines;
        EXPECT_EQ(lines.find("GET"), std::string::npos) << lines;
        EXPECT_EQ(lines.find("nodebug"), std::string::npos) << lines;
    }
}

} // namespace

// The service program started as a process (on the scripted stand-in of the card service
// library, with a real server, real sockets and its own runtime folder): single instance,
// start-up sequence and banner, its two fatal failures, and its stop.
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "service/ui/command_channel.h"
#include "tests/service/support/raw_client.h"
#include "tests/service/support/service_folder.h"
#include "tests/service/support/trace_config.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ReadFile;

// Listens on a loopback port for as long as it lives, so that the service finds it busy.
class BusyPort {
public:
    explicit BusyPort(int port) : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        int yes = 1;
        setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        listening_ =
            bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(socket_, 1) == 0;
    }
    ~BusyPort() { close(socket_); }
    BusyPort(const BusyPort&) = delete;
    BusyPort& operator=(const BusyPort&) = delete;
    bool Listening() const { return listening_; }

private:
    int socket_;
    bool listening_ = false;
};

class Process {
public:
    Process(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            const std::string& outputs, const std::string& program = ZELMOR_STAND_IN)
    {
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> pairs;
        for (const auto& [name, value] : env) pairs.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& pair : pairs) envp.push_back(pair.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (outputs + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (outputs + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process()
    {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0; }
    bool Running()
    {
        Poll();
        return !status_;
    }
    // The exit code, or nullopt when it did not end within `timeout` (or was killed).
    std::optional<int> Wait(std::chrono::milliseconds timeout = 10s)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (Running() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
        return WEXITSTATUS(*status_);
    }
    void Signal(int signal) const { kill(pid_, signal); }
    // The process's nice value (field 19 of /proc/<pid>/stat).
    int Nice() const
    {
        std::istringstream stat(ReadFile("/proc/" + std::to_string(pid_) + "/stat"));
        std::string field;
        stat.ignore(1 << 16, ')'); // the command name may hold blanks
        for (int i = 3; i <= 19; ++i) stat >> field;
        return std::stoi(field);
    }

private:
    void Poll()
    {
        int status = 0;
        if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    }
    pid_t pid_ = -1;
    std::optional<int> status_;
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::WriteServiceFolder(dir_, "INFO", "phrase de test");
        httpPort_ = testsupport::FreeLoopbackPort();
        httpsPort_ = testsupport::FreeLoopbackPort();
        WriteSettings();
        env_ = testsupport::ServiceEnvironment(dir_);
        env_["PATH"] = "/usr/bin:/bin";
        env_["USERNAME"] = "jdupont";
    }

    void WriteSettings(const std::string& extra = "")
    {
        dir_.Write("settings.ini", testsupport::ServiceSettingsHead(dir_, httpPort_, httpsPort_) + extra);
    }

    std::unique_ptr<Process> Start(const std::string& name = "zelmor", std::vector<std::string> args = {},
                                   const std::string& program = ZELMOR_STAND_IN)
    {
        auto process = std::make_unique<Process>(args, env_, dir_.File(name), program);
        EXPECT_TRUE(process->Started());
        return process;
    }
    std::string MainLog() const { return ReadFile(testsupport::CategoryLog(dir_.File("log"), "MAIN")); }
    std::string Stderr(const std::string& name = "zelmor") const { return ReadFile(dir_.File(name + ".err")); }
    std::string Calls() const { return ReadFile(dir_.File("calls.txt")); }

    // Waits until the MAIN trace holds `text` `times` times.
    bool WaitForTrace(const std::string& text, int times = 1) const
    {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            const std::string log = MainLog();
            int found = 0;
            for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
            if (found >= times) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    bool WaitStarted(int times = 1) const
    {
        return WaitForTrace("INFO     MAIN Le serveur ZELMOR a d\xE9marr\xE9\n", times);
    }
    int Menu(const std::string& word) const
    {
        std::string reply;
        return ui::SendMenuCommand(dir_.File("run"), word, reply);
    }

    testsupport::TempDir dir_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    std::map<std::string, std::string> env_;
};

const std::string kEquals(66, '=');

// The start-up traces its eight banner lines, then the started line; the version markers
// are written before the library starts, which gets the mask 1; "Arrêter" from the
// menu deactivates the server and ends the process with 0.
TEST_F(StartupTest, BannerThenArreterEndsWithZero)
{
    auto zelmor = Start();
    ASSERT_TRUE(WaitStarted()) << MainLog() << Stderr();
    const std::string banner = "INFO     MAIN " + kEquals +
                               "\n"
                               "INFO     MAIN D\xE9marrage de ZELMOR\n"
                               "INFO     MAIN Utilisateur : jdupont\n"
                               "INFO     MAIN ZELMOR Version : 5.09.03\n"
                               "INFO     MAIN libKarvo Version : 02.07.02\n"
                               "INFO     MAIN Nolt Version : 3.4.0\n"
                               "INFO     MAIN PKCS11 Version : 5.1.9\n"
                               "INFO     MAIN " +
                               kEquals +
                               "\n"
                               "INFO     MAIN Le serveur ZELMOR a d\xE9marr\xE9\n";
    EXPECT_NE(MainLog().find(banner), std::string::npos) << MainLog();
    EXPECT_EQ(ReadFile(dir_.File("public/cordalis/commun/adm/produits/158.adm")), "050903\r\nComposant Zelmor");

    EXPECT_EQ(Menu("arreter"), 0);
    EXPECT_EQ(zelmor->Wait(), 0);
    EXPECT_EQ(Calls(), "Init mask=1 adm=1\nrelay before server=0\n");
    const std::string log = MainLog();
    const auto arreter = log.find("INFO     MAIN ==> ActionArreter\n");
    ASSERT_NE(arreter, std::string::npos) << log;
    EXPECT_NE(log.find("INFO     MAIN Desactivation du serveur Zelmor\n", arreter), std::string::npos);
    EXPECT_NE(log.find("INFO     MAIN <== ActionArreter\n", arreter), std::string::npos);
    // The lock went with the process: a new instance starts.
    auto again = Start("again");
    ASSERT_TRUE(WaitStarted(2)) << MainLog();
    again->Signal(SIGTERM);
    EXPECT_EQ(again->Wait(), 0);
}

// A second instance shows its text on the standard error stream and ends with 0; the
// first one runs on.
TEST_F(StartupTest, SecondInstanceEndsWithZero)
{
    auto first = Start();
    ASSERT_TRUE(WaitStarted()) << Stderr();
    auto second = Start("second");
    EXPECT_EQ(second->Wait(), 0);
    EXPECT_EQ(Stderr("second"),
              "ZELMOR n'a pas pu \xEAtre lanc\xE9.\nLe serveur ZELMOR est d\xE9j\xE0 en fonctionnement.\n");
    EXPECT_TRUE(first->Running());
    EXPECT_EQ(first->Nice(), 19); // idle priority
    EXPECT_EQ(Menu("etat"), 0);
    first->Signal(SIGTERM);
    EXPECT_EQ(first->Wait(), 0);
}

// Every orderly end removes the command socket from the runtime folder ("Arrêter" from
// the menu, SIGTERM, SIGINT, a start the embedded server refuses), while the process
// never destroys its user-interface layer; the next start finds no stale socket.
TEST_F(StartupTest, EveryOrderlyEndRemovesTheCommandSocket)
{
    const std::string socket = ui::CommandSocketPath(dir_.File("run"));
    const struct {
        const char* name;
        int expectedCode;
    } cases[] = {{"arreter", 0}, {"sigterm", 0}, {"sigint", 0}, {"busy", 1}};
    for (const auto& c : cases) {
        const std::string name = c.name;
        std::unique_ptr<BusyPort> blocker;
        if (name == "busy") {
            blocker = std::make_unique<BusyPort>(httpsPort_);
            ASSERT_TRUE(blocker->Listening());
        }
        auto zelmor = Start(name);
        if (name != "busy") {
            ASSERT_TRUE(WaitStarted()) << name << "\n" << Stderr(name);
            EXPECT_TRUE(std::filesystem::exists(socket)) << name;
            if (name == "arreter") {
                EXPECT_EQ(Menu("arreter"), 0);
            }
            if (name == "sigterm") zelmor->Signal(SIGTERM);
            if (name == "sigint") zelmor->Signal(SIGINT);
        }
        EXPECT_EQ(zelmor->Wait(), c.expectedCode) << name << "\n" << Stderr(name);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket))) << name;
        // The next case waits for its own start line.
        std::filesystem::remove(testsupport::CategoryLog(dir_.File("log"), "MAIN"));
    }
}

// A port already taken: the exact text on the standard error stream, the TLS port as the
// user set it and the line ended, the same line at ERROR in MAIN, the library ended, exit
// code 1.
TEST_F(StartupTest, BusyPortEndsWithOne)
{
    auto blocker = std::make_unique<BusyPort>(httpsPort_);
    ASSERT_TRUE(blocker->Listening());

    auto zelmor = Start();
    EXPECT_EQ(zelmor->Wait(), 1);
    blocker.reset();
    const std::string error = Stderr();
    // The embedded server's own reason follows the prefix: the port in use.
    EXPECT_EQ(error, "Erreur d'initialisation du serveur Zelmor: cannot bind to 127.0.0.1:" +
                         std::to_string(httpsPort_) + ": 98 (Address already in use)\n");
    EXPECT_NE(MainLog().find("ERROR    MAIN " + error), std::string::npos) << MainLog();
    EXPECT_NE(Calls().find("Terminer\n"), std::string::npos);
}

// A pass phrase that does not open the certificate's key: the line names the key file and
// the decryption failure, on the standard error stream and in MAIN; exit code 1.
TEST_F(StartupTest, WrongPassPhraseEndsWithOne)
{
    ::chmod(dir_.Write("config/passphrase", "pas la bonne phrase\n").c_str(), 0600);
    auto zelmor = Start();
    EXPECT_EQ(zelmor->Wait(), 1);
    const std::string error = Stderr();
    const std::string cause =
        "Erreur d'initialisation du serveur Zelmor: ssl_use_pem_file: cannot open private key file " +
        dir_.File("config/zelmorcertifie.pem") + ": error:";
    EXPECT_EQ(error.rfind(cause, 0), 0u) << error;
    EXPECT_NE(error.find("bad decrypt"), std::string::npos) << error;
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error.back(), '\n');
    EXPECT_EQ(error.find('\n'), error.size() - 1) << "one line: " << error;
    EXPECT_NE(MainLog().find("ERROR    MAIN " + error), std::string::npos) << MainLog();
    EXPECT_NE(Calls().find("Terminer\n"), std::string::npos);
}

// The real program on the real card service library names its start failures the same
// way: the busy port with its number, the key the pass phrase does not open.
TEST_F(StartupTest, RealProgramNamesTheCauseOfAFailedStart)
{
    auto blocker = std::make_unique<BusyPort>(httpPort_);
    ASSERT_TRUE(blocker->Listening());
    auto busy = Start("busy", {}, ZELMOR_PROGRAM);
    EXPECT_EQ(busy->Wait(30s), 1);
    blocker.reset();
    EXPECT_EQ(Stderr("busy"), "Erreur d'initialisation du serveur Zelmor: cannot bind to 127.0.0.1:" +
                                  std::to_string(httpPort_) + ": 98 (Address already in use)\n");

    ::chmod(dir_.Write("config/passphrase", "pas la bonne phrase\n").c_str(), 0600);
    auto wrong = Start("wrong", {}, ZELMOR_PROGRAM);
    EXPECT_EQ(wrong->Wait(30s), 1);
    const std::string error = Stderr("wrong");
    EXPECT_EQ(error.rfind("Erreur d'initialisation du serveur Zelmor: ssl_use_pem_file: cannot open private key file " +
                              dir_.File("config/zelmorcertifie.pem") + ": error:",
                          0),
              0u)
        << error;
    EXPECT_NE(error.find("bad decrypt"), std::string::npos) << error;
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error.back(), '\n');
    EXPECT_NE(MainLog().find("ERROR    MAIN " + error), std::string::npos) << MainLog();
}

// A settings file another user could have written (it names the libraries the service
// loads) stops the start before anything: one line, exit code 1, the library untouched.
TEST_F(StartupTest, SettingsFileOthersCouldWriteEndsWithOne)
{
    const std::string settings = dir_.File("settings.ini");
    const struct {
        mode_t mode;
        bool otherOwner;
        std::string refused;
    } cases[] = {
        {0664, false, " est modifiable par le groupe ou par les autres utilisateurs"},
        {0646, false, " est modifiable par le groupe ou par les autres utilisateurs"},
        {0644, true, " appartient a un autre utilisateur (uid 65534)"},
    };
    for (const auto& c : cases) {
        if (c.otherOwner && ::geteuid() != 0) continue; // giving a file away needs root
        WriteSettings();
        ASSERT_EQ(::chmod(settings.c_str(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(settings.c_str(), 65534, 65534), 0);
        }
        auto zelmor = Start();
        EXPECT_EQ(zelmor->Wait(), 1) << c.refused;
        EXPECT_EQ(Stderr(), "Demarrage refuse : fichier de parametres non sur : " + settings + c.refused + "\n");
        EXPECT_EQ(Calls(), "");
        EXPECT_EQ(MainLog(), "");
        ASSERT_EQ(::unlink(settings.c_str()), 0); // rewritten as the test's own next time
    }
}

// A user without a home folder (no HOME, no password entry) gets no folders under /tmp:
// the service refuses to start, with one line.
TEST_F(StartupTest, NoHomeFolderEndsWithOne)
{
    if (::geteuid() != 0) GTEST_SKIP() << "running as a user without a password entry needs root";
    constexpr uid_t kUserWithoutEntry = 54321;
    env_.erase("HOME");
    // Everything the child uses is made before the fork: it only opens, switches user and
    // runs the program.
    std::vector<std::string> pairs;
    for (const auto& [name, value] : env_) pairs.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& pair : pairs) envp.push_back(pair.data());
    envp.push_back(nullptr);
    std::string program = ZELMOR_STAND_IN;
    char* argv[] = {program.data(), nullptr};
    const std::string out = dir_.File("nohome.out");
    const std::string err = dir_.File("nohome.err");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(100);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUserWithoutEntry) != 0 || ::setuid(kUserWithoutEntry) != 0)
            ::_exit(101);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(102);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(err), "Demarrage refuse : aucun dossier personnel (ni HOME, ni la base des utilisateurs n'en "
                             "donne un)\n");
    EXPECT_EQ(Calls(), "");
}

// A library that does not start: the ERROR line with its code, the three version lines
// "Non détectée", and the service runs all the same.
TEST_F(StartupTest, FailingLibraryStartIsTracedAndTheServiceRuns)
{
    env_["ZELMOR_TEST_INIT_CODE"] = "5";
    auto zelmor = Start();
    ASSERT_TRUE(WaitStarted()) << MainLog();
    const std::string log = MainLog();
    EXPECT_NE(log.find("ERROR    MAIN Erreur lors de l'initialisation de la libKarvo 5\n"), std::string::npos);
    EXPECT_NE(log.find("INFO     MAIN libKarvo Version : Non d\xE9tect\xE9"
                       "e (code 2)\n"
                       "INFO     MAIN Nolt Version : Non d\xE9tect\xE9"
                       "e (code 2)\n"
                       "INFO     MAIN PKCS11 Version : Non d\xE9tect\xE9"
                       "e (code 2)\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(zelmor->Running());
    zelmor->Signal(SIGINT);
    EXPECT_EQ(zelmor->Wait(), 0);
}

// Without a trace configuration the process ends with 1, writing nothing.
TEST_F(StartupTest, NoTraceConfigurationEndsWithOne)
{
    std::filesystem::remove(dir_.File("config/log4crc.xml"));
    auto zelmor = Start();
    EXPECT_EQ(zelmor->Wait(), 1);
    EXPECT_EQ(Stderr(), "");
    EXPECT_EQ(Calls(), "");
}

// "&Etat" with two candidate readers and the refuse policy: the choice and its answer -1
// are traced at INFO, its lines (which name the patients) not at this level; the selection
// fails, the box says no Orvane card is selected; the library's lines are relayed into
// MAIN once the server runs.
TEST_F(StartupTest, EtatWithRefusedChoice)
{
    env_["ZELMOR_TEST_CHOICE"] = "1";
    auto zelmor = Start();
    ASSERT_TRUE(WaitStarted()) << MainLog();
    ASSERT_EQ(Menu("etat"), 0);
    ASSERT_TRUE(WaitForTrace("<== ActionEtat")) << MainLog();
    ASSERT_TRUE(WaitForTrace("Message [Composant Zelmor ] :"));
    zelmor->Signal(SIGTERM);
    EXPECT_EQ(zelmor->Wait(), 0);
    const std::string log = MainLog();
    const std::string expected = "INFO     MAIN ==> ActionEtat\n"
                                 "ERROR    MAIN [LIBKARVO] selection sous test\n"
                                 "INFO     MAIN Choix demande : Lecteur carte Orvane - Choix du lecteur Orvane\n"
                                 "INFO     MAIN Choix refuse : -1\n";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_EQ(log.find("NIR : "), std::string::npos) << log;
    EXPECT_NE(log.find("INFO     MAIN Message [Composant Zelmor ] : Orvane : \xE9tat = Pas de carte Orvane "
                       "s\xE9lectionn\xE9"
                       "e\n"),
              std::string::npos)
        << log;
    EXPECT_NE(Calls().find("choice=-1\n"), std::string::npos);
}

// A request animates the tray icon and ends on the failure icon; the CPS warning box of a
// failed token goes to the standard error stream and the trace without holding the
// worker: the browser gets its error page at once.
TEST_F(StartupTest, FailedTokenShowsTheFailureIconAndTheBoxWithoutWaiting)
{
    testsupport::WriteServiceTraceConfig(dir_.File("config"), dir_.File("log"), "DEBUG");
    env_["ZELMOR_TEST_JETON_CODE"] = "512";
    auto zelmor = Start();
    ASSERT_TRUE(WaitStarted()) << MainLog();
    const auto answer = testsupport::RawExchange(
        httpPort_, false,
        testsupport::RequestLine("GET", "/orvane?SERVEUR=http://retour.invalid/&ALEA=0011", httpPort_));
    EXPECT_NE(answer.bytes.find("url=http://retour.invalid/?ErreurOrvane=F002"), std::string::npos) << answer.bytes;
    ASSERT_TRUE(WaitForTrace("DEBUG    MAIN Icone : 104\n")) << MainLog();
    zelmor->Signal(SIGTERM);
    EXPECT_EQ(zelmor->Wait(), 0);
    const std::string log = MainLog();
    EXPECT_NE(log.find("INFO     MAIN Message [Zelmor] : Probleme d'acces a la CPS\n"), std::string::npos) << log;
    EXPECT_NE(log.find("DEBUG    MAIN Icone : 103\nDEBUG    MAIN Icone : 104\n"), std::string::npos) << log;
    EXPECT_NE(Stderr().find("Zelmor\nProbleme d'acces a la CPS\n"), std::string::npos) << Stderr();
}

// Without allowed_servers the start says once that tokens may go to any web site; with it
// the line is not written.
TEST_F(StartupTest, UnsetAllowedServersIsWarnedAtStart)
{
    const std::string warning = "WARN     MAIN allowed_servers is not set: tokens may be posted to any web site\n";
    auto zelmor = Start();
    ASSERT_TRUE(WaitStarted()) << MainLog() << Stderr();
    ASSERT_TRUE(WaitForTrace(warning)) << MainLog();
    zelmor->Signal(SIGTERM);
    EXPECT_EQ(zelmor->Wait(), 0);
    EXPECT_NE(MainLog().find("INFO     MAIN Le serveur ZELMOR a d\xE9marr\xE9\n" + warning), std::string::npos);

    WriteSettings("allowed_servers=https://webapp.example:8443\n");
    auto listed = Start("listed");
    ASSERT_TRUE(WaitStarted(2)) << MainLog() << Stderr("listed");
    listed->Signal(SIGTERM);
    EXPECT_EQ(listed->Wait(), 0);
    const std::string log = MainLog();
    EXPECT_EQ(log.find(warning, log.find(warning) + 1), std::string::npos) << log;
}

// An allowed_servers value that is empty or holds something else than origins: one line
// on the standard error stream, exit code 1, nothing started.
TEST_F(StartupTest, BadAllowedServersEndsWithOne)
{
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"allowed_servers=\n", "allowed_servers is empty: it lists the origins of the web applications tokens are "
                               "posted to\n"},
        {"allowed_servers=https://webapp.example, http://webapp.example:8080\n",
         "allowed_servers: \"http://webapp.example:8080\" is not an origin: https://host[:port], or "
         "http://host[:port] for 127.0.0.1, localhost or [::1]\n"},
    };
    for (const auto& c : cases) {
        WriteSettings(c.line);
        auto zelmor = Start();
        EXPECT_EQ(zelmor->Wait(), 1) << c.line;
        EXPECT_EQ(Stderr(), c.error);
        EXPECT_EQ(Calls(), "") << c.line;
        EXPECT_EQ(MainLog(), "") << c.line;
    }
}

// The menu client: an unknown word is refused before anything is sent; without a running
// service it says so and ends with 1.
TEST_F(StartupTest, MenuClientWithoutService)
{
    auto unknown = Start("unknown", {"--menu", "formater"});
    EXPECT_EQ(unknown->Wait(), 2);
    auto alone = Start("alone", {"--menu", "etat"});
    EXPECT_EQ(alone->Wait(), 1);
    EXPECT_NE(Stderr("alone").find("Aucun service Zelmor ne repond"), std::string::npos);
}

} // namespace

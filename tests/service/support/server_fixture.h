// A running service server for a test: its trace facade on a test configuration (every
// category at DEBUG, "basic" lines in their own files), a certificate with an encrypted
// key and its pass-phrase file, ports chosen by the system, the stand-in library, and
// recorders for the busy/idle call-backs and the warning boxes.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/http/srv_server.h"
#include "tests/http/test_certificate.h"
#include "tests/service/support/karvo_stand_in.h"
#include "tests/service/support/page_head.h"
#include "tests/service/support/raw_client.h"
#include "tests/service/support/trace_config.h"
#include "tests/support/temp_dir.h"
#include "trace/category.h"

namespace testsupport {

// Encrypts the test certificate's key in SetUp, and is also written, followed by a newline, to the
// pass-phrase file.
inline const char kTestPassPhrase[] = "pass-phrase of the test";

// Unlike the pages below, it has no kPageHead. It has its own head with Connection: close, then
// the same body as MalformedPage.
inline const std::string kCatchAllAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
    "<HTML>\r\n<BODY>\r\n<H2>Requete mal formatee</H2>\r\n</BODY>\r\n</HTML>\r\n";

inline std::string MessagePage(const std::string& message)
{
    return kPageHead + "<BODY>\r\n<H2>\r\n" + message + "\r\n</H2>\r\n</BODY>\r\n</HTML>\r\n";
}
inline std::string MalformedPage()
{
    return kPageHead + "<BODY>\r\n<H2>Requete mal formatee</H2>\r\n</BODY>\r\n</HTML>\r\n";
}
// `urlAndCode` goes verbatim into the refresh META, so it must already be written exactly as the
// page is to carry it.
inline std::string ErrorPage(const std::string& urlAndCode)
{
    return kPageHead + "<META http-equiv=refresh content=\"0; url=" + urlAndCode +
           "\">\r\n<BODY>\r\n</BODY>\r\n</HTML>\r\n";
}
// `fields` already written as they must appear: name="..." value="..."
inline std::string FormPage(const std::string& action, const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string page = kPageHead + "<BODY onLoad=\"document.forms[0].submit()\">\r\n<FORM ACTION=\"" + action +
                       "\" METHOD=\"POST\">\r\n";
    for (const auto& [name, value] : fields)
        page += "<input type=\"hidden\" name=\"" + name + "\" value=\"" + value + "\">\r\n";
    return page + "</FORM>\r\n</BODY>\r\n</HTML>\r\n";
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KarvoStandIn::Instance().Reset();
        WriteServiceTraceConfig(ConfigDir(), LogDir(), "DEBUG");
        ASSERT_TRUE(trace_.init(ConfigDir().c_str()));
        settings_.httpPort = 0;
        settings_.httpsPort = 0;
        settings_.certificate = dir_.File("zelmorcertifie.pem");
        WriteTestCertificate(settings_.certificate, kTestPassPhrase);
        ::chmod(settings_.certificate.c_str(), 0600);
        settings_.keyPassphraseFile = dir_.Write("passphrase", std::string(kTestPassPhrase) + "\n");
        ::chmod(settings_.keyPassphraseFile.c_str(), 0600);
        settings_.threads = 5;
        settings_.configDir = ConfigDir() + "/";
        settings_.errorLog = dir_.File("error.log");
    }

    void TearDown() override
    {
        // The server is destroyed before the trace library is finalized, in the reverse order of
        // SetUp and Start.
        server_.reset();
        log4c_trace_fini();
    }

    // The hooks run on server threads, so each one touches the recorders only under mutex_. Each
    // debutTraitement adds 1 to busy_, and each finTraitement appends its failure value to idle_
    // in arrival order.
    zelmor::ServerHooks Hooks()
    {
        zelmor::ServerHooks hooks;
        hooks.debutTraitement = [this](zelmor::SRVServer*) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++busy_;
        };
        hooks.finTraitement = [this](int failure) {
            std::lock_guard<std::mutex> lock(mutex_);
            idle_.push_back(failure);
        };
        hooks.avertir = [this](const std::string& text, const std::string& caption) {
            std::lock_guard<std::mutex> lock(mutex_);
            boxes_.push_back(caption + ": " + text);
        };
        // onAdmitted_ is read without the lock, so a test sets it before Start and leaves it
        // unchanged while requests run.
        hooks.requeteAdmise = [this] {
            if (onAdmitted_) onAdmitted_();
        };
        return hooks;
    }

    // Starts the server; open: lets requests through, as the start-up does once ready.
    void Start(bool open = true)
    {
        server_ = std::make_unique<zelmor::SRVServer>("5.09.03", KarvoStandIn::Instance().Handle(),
                                                      KarvoStandIn::Instance().Api(), &trace_, Hooks(), settings_);
        if (open) server_->ouvrir();
    }

    int Port(bool tls)
    {
        const std::vector<int> ports = server_->ports();
        // Index 0 is the plain port and 1 the TLS one. `at` throws when the list is shorter.
        return ports.at(tls ? 1 : 0);
    }

    RawAnswer Send(const std::string& method, const std::string& target, bool tls = false)
    {
        // Opens a fresh connection on each call and uses the default 10 s wait of RawExchange.
        return RawExchange(Port(tls), tls, RequestLine(method, target, Port(tls)));
    }
    std::string Get(const std::string& target, bool tls = false)
    {
        const RawAnswer answer = Send("GET", target, tls);
        // A timeout or connection failure only fails the expectation; the bytes received so far
        // are still returned.
        EXPECT_TRUE(answer.closed) << target << " " << answer.error;
        return answer.bytes;
    }

    std::string ConfigDir() const { return dir_.File("config"); }
    std::string LogDir() const { return dir_.File("log"); }
    std::string Log(const std::string& category) const { return ReadFile(CategoryLog(LogDir(), category)); }

    std::vector<int> Idle()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return idle_;
    }
    int Busy()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return busy_;
    }
    std::vector<std::string> Boxes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    void Script(const KarvoScript& script) { KarvoStandIn::Instance().Script(script); }
    std::vector<std::string> Calls() { return KarvoStandIn::Instance().Appels(); }

    TempDir dir_;
    // Must stay declared after dir_, since members are built in declaration order and this one
    // reads dir_.path().
    ScopedEnv localAppData_{"LOCALAPPDATA", dir_.path()};
    zelmor::SRVTrace trace_;
    zelmor::ZelmorSettings settings_;
    // Declared after trace_, so even without TearDown the server is destroyed before the facade it
    // was given.
    std::unique_ptr<zelmor::SRVServer> server_;

    std::mutex mutex_;
    int busy_ = 0;
    std::vector<int> idle_;
    std::vector<std::string> boxes_;
    std::function<void()> onAdmitted_; // runs on the worker of each request the gate let through
};

} // namespace testsupport

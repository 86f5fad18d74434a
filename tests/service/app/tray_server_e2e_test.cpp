// The tray's commands on the real server and trace front-end (stand-in library, real
// sockets): "Arrêter" and "&Mode Avancé".
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "service/app/server_tray_host.h"
#include "service/app/tray.h"
#include "service/ui/headless_ui.h"
#include "tests/service/support/server_fixture.h"
#include "trace/category.h"

namespace {

class TrayServerTest : public testsupport::ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        Start();
        chmod(runtime_.path().c_str(), 0700);
        ui::HeadlessUi::Options options;
        options.runtimeFolder = runtime_.path();
        options.catchStopSignals = false;
        ui_ = std::make_unique<ui::HeadlessUi>(options);
        host_ = std::make_unique<zelmor::ServerTrayHost>(*server_);
        tray_ = std::make_unique<zelmor::Tray>(*ui_, *host_, zelmor::TrayConfig{"5.09.03", LogDir(), ""});
        tray_->attach();
    }
    void TearDown() override
    {
        tray_.reset();
        host_.reset();
        ui_.reset();
        ServerTest::TearDown();
    }

    testsupport::TempDir runtime_;
    std::unique_ptr<ui::HeadlessUi> ui_;
    std::unique_ptr<zelmor::ServerTrayHost> host_;
    std::unique_ptr<zelmor::Tray> tray_;
};

// "Arrêter" while a request is counted busy: the loop returns 0, the icon is gone, and
// every later request, valid or not, gets no byte at all.
TEST_F(TrayServerTest, ArreterDeactivatesAndEndsTheLoop)
{
    ASSERT_NE(
        testsupport::RawExchange(Port(false), false, testsupport::RequestLine("GET", "/version", Port(false))).bytes,
        "");
    tray_->DebutTraitement();
    ui_->post([this] { tray_->executer(ui::kCommandArreter); });
    EXPECT_EQ(ui_->run(), 0);
    EXPECT_FALSE(tray_->occupe());
    EXPECT_EQ(ui_->currentIcon(), 0);
    for (const bool tls : {false, true}) {
        for (const char* target : {"/version", "/nowhere"}) {
            const auto answer =
                testsupport::RawExchange(Port(tls), tls, testsupport::RequestLine("GET", target, Port(tls)));
            EXPECT_EQ(answer.bytes, "") << target;
        }
    }
}

// "&Mode Avancé" switches the categories of "log4crc.xml" to DEBUG, and back to INFO.
TEST_F(TrayServerTest, ModeAvanceTogglesTheTraceConfiguration)
{
    const std::string dir = ConfigDir();
    log4c_trace_set_priority(dir.c_str(), nullptr, "INFO");
    ASSERT_FALSE(host_->isDebug());
    tray_->executer(ui::kCommandModeAvance);
    for (const char* category : {"ZELMOR", "ZELMORNS", "MAIN", "NATIVEMESSAGING", "NOLT", "BRIMSEL", "BRIMPCSC"})
        EXPECT_EQ(log4c_trace_get_priority(dir.c_str(), category), 700) << category;
    EXPECT_TRUE(host_->isDebug());
    tray_->executer(ui::kCommandModeAvance);
    for (const char* category : {"ZELMOR", "MAIN", "BRIMPCSC"})
        EXPECT_EQ(log4c_trace_get_priority(dir.c_str(), category), 600) << category;
}

} // namespace

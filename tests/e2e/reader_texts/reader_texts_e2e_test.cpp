// The readers' and cards' texts end to end: the real zelmor over libKarvo.so and a real
// pcscd whose simulated readers hold a CPS and two Orvane cards of different patients.
// pcsc-lite names readers in UTF-8: a reader whose friendly name holds "é" keeps its name
// in "/statusJSON" (as \u00E9), in "/status" (the bytes as they are, under the page's
// UTF-8 charset) and in the traced choice lines. Those lines name the patients: at the
// default trace levels no NIR reaches any trace file. The texts the service writes at
// start, its version marker files, land in its own Windows folders.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/support/live_service.h"

namespace {

const std::string kJsonHead = "HTTP/1.1 200 OK\r\nServer: Vendrasil\r\nContent-Type: application/json\r\n\r\n";
// "Abc Orvane é", é in UTF-8.
const std::string kUtf8Name = "Abc Orvane \xC3\xA9";
// The NIRs of the two Orvane cards (orvane2-r.card, orvane1.card) and of the beneficiary
// of the second.
const std::vector<std::string> kNirs{"1800169123456", "1750575123456", "2120975123789"};

e2e::LiveServiceOptions TwoPatients(const std::string& priority)
{
    e2e::LiveServiceOptions options;
    options.cards = {"cps-r.card", "orvane2-r.card", "orvane1.card"};
    options.readerNames = {"Cordalis Sim 1", kUtf8Name, "Cordalis Sim 3"};
    options.readerChoice = "accept";
    options.tracePriority = priority;
    return options;
}

// `text` with every "é" in UTF-8 written as the JSON escape of its character.
std::string JsonOf(std::string text)
{
    for (std::size_t at; (at = text.find("\xC3\xA9")) != std::string::npos;) text.replace(at, 2, "\\u00E9");
    return text;
}

class ReaderTextsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = e2e::LiveService::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    }
};

} // namespace

// The Orvane card reader named in UTF-8 is chosen ("accept" takes the first line): its
// name passes unchanged, as \u00E9 in "/statusJSON" and as its bytes in "/status" and in
// the choice lines traced at DEBUG, which show the card's NIR.
TEST_F(ReaderTextsTest, ReaderNamedInUtf8KeepsItsName)
{
    e2e::LiveService service(TwoPatients("DEBUG"));
    ASSERT_TRUE(service.Start());
    const std::string name = service.Readers().Reader(1).pcscName;
    ASSERT_EQ(name.rfind(kUtf8Name + " ", 0), 0u) << name;

    for (const bool tls : {false, true}) {
        EXPECT_EQ(service.Get("/statusJSON", tls).bytes,
                  kJsonHead + "{\"status\":0,\"orvane\":\"" + JsonOf(name) + "\"}")
            << service.Diagnostics();
        const std::string page = service.Get("/status", tls).bytes;
        EXPECT_NE(page.find("<META CHARSET=\"UTF-8\">"), std::string::npos) << page;
        EXPECT_NE(page.find("Orvane : ressource = " + name + "<br/>"), std::string::npos) << page;
    }
    const std::string traces = service.Traces();
    EXPECT_NE(traces.find("Choix demande : Lecteur carte Orvane - Choix du lecteur Orvane"), std::string::npos);
    EXPECT_NE(traces.find("> Lecteur TL: NIR : " + kNirs[0] + " ressource " + name + "\n"), std::string::npos)
        << service.Diagnostics();
    EXPECT_NE(traces.find("Choix accepte : 0"), std::string::npos);
    EXPECT_EQ(service.Stop(), 0);
}

// At the default levels a choice between two patients' cards, asked by "/statusJSON" on
// both transports, leaves its request and answer in the traces and no NIR in any file.
TEST_F(ReaderTextsTest, NoNirInTheTracesAtTheDefaultLevels)
{
    e2e::LiveService service(TwoPatients("INFO"));
    ASSERT_TRUE(service.Start());
    for (const bool tls : {false, true}) {
        const std::string answer = service.Get("/statusJSON", tls).bytes;
        EXPECT_EQ(answer.rfind(kJsonHead + "{\"status\":0,", 0), 0u) << answer;
    }
    EXPECT_EQ(service.Stop(), 0);
    const std::string traces = service.Traces();
    EXPECT_NE(traces.find("Choix demande : Lecteur carte Orvane - Choix du lecteur Orvane"), std::string::npos)
        << service.Diagnostics();
    EXPECT_NE(traces.find("Choix accepte : 0"), std::string::npos);
    for (const std::string& nir : kNirs) EXPECT_EQ(traces.find(nir), std::string::npos) << nir << "\n" << traces;
}

// The version marker files of a start land in the folders the service was given: the
// common one under its PUBLIC, the work directory's one where its WINDIR's "mirdal.ini"
// says; none in the machine's folders.
TEST_F(ReaderTextsTest, VersionMarkerFilesLandInTheServicesOwnFolders)
{
    e2e::LiveService service;
    const std::string work = service.Dir() + "/travail";
    std::filesystem::create_directories(service.Dir() + "/windows");
    std::ofstream(service.Dir() + "/windows/mirdal.ini") << "[COMMUN]\nRepertoireTravail=" << work << "\n";
    ASSERT_TRUE(service.Start());
    EXPECT_EQ(testsupport::ReadFile(service.Dir() + "/public/cordalis/commun/adm/produits/158.adm"),
              "050903\r\nComposant Zelmor")
        << service.Diagnostics();
    EXPECT_EQ(testsupport::ReadFile(work + "/158.adm"), "050903") << service.Diagnostics();
    EXPECT_EQ(service.Stop(), 0);
}

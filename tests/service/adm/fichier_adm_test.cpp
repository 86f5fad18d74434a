// Version marker files, written under temporary roots (WINDIR, ALLUSERSPROFILE, PUBLIC).
#include "service/adm/fichier_adm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "service/adm/adm_paths.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ReadFile;
using Line = std::pair<int, std::string>;
namespace fs = std::filesystem;

class FichierAdmTest : public ::testing::Test {
protected:
    std::string Root(const std::string& name) const { return dir_.File(name); }
    std::string CommonFolder() const { return Root("public") + "/cordalis/commun/adm/produits/"; }
    std::string Qyrdel() const { return Root("allusers") + "/cordalis/qyrdel/"; }

    // Writes a "mirdal.ini" naming `workDirectory` into `folder`.
    static void WriteIni(const std::string& folder, const std::string& workDirectory)
    {
        fs::create_directories(folder);
        std::ofstream(folder + "/mirdal.ini", std::ios::binary)
            << "[COMMUN]\r\nRepertoireTravail=" << workDirectory << "\r\n";
    }

    adm::FichierADM Writer()
    {
        return adm::FichierADM("050903",
                               [this](int priority, const std::string& text) { lines_.emplace_back(priority, text); });
    }
    // The whole start-up pass: work directories, then the common file.
    void RunAll()
    {
        auto writer = Writer();
        writer.SRV_initFichierADM();
        writer.ecrireFichierADMCommun();
    }
    bool Traced(int priority, const std::string& text) const
    {
        for (const auto& line : lines_)
            if (line.first == priority && line.second == text) return true;
        return false;
    }

    testsupport::TempDir dir_;
    testsupport::ScopedEnv windir_{"WINDIR", Root("windows")};
    testsupport::ScopedEnv allUsers_{"ALLUSERSPROFILE", Root("allusers")};
    testsupport::ScopedEnv public_{"PUBLIC", Root("public")};
    std::vector<Line> lines_;
};

// With no "mirdal.ini" and no sibling folder, only the common file is written, and the
// traces say so in this order.
TEST_F(FichierAdmTest, NothingInstalledWritesOnlyTheCommonFileWithItsTraces)
{
    RunAll();
    const std::string common = CommonFolder() + "158.adm";
    const std::vector<Line> expected = {
        {700, "==> SRV_initFichierADM"},
        {700, Root("windows") + "/mirdal.ini absent"},
        {700, "Repertoire de recherche : " + Qyrdel()},
        {700, "Repertoire inexistant"},
        {700, "<== initFichierADM"},
        {700, "nomCompletAdmCommun = " + CommonFolder()},
        {700, "nomCompletAdmCommun = " + common},
        {700, "Ecriture version Zelmor dans " + common},
        {700, "Success ecriture ADM Zelmor Commun"},
    };
    EXPECT_EQ(lines_, expected);
    EXPECT_EQ(ReadFile(common), "050903\r\nComposant Zelmor");
}

// The common file is rewritten whole: an older, longer content leaves nothing behind.
TEST_F(FichierAdmTest, CommonFileIsTruncatedBeforeWriting)
{
    fs::create_directories(CommonFolder());
    std::ofstream(CommonFolder() + "158.adm") << "040000\r\nComposant Zelmor et bien plus encore";
    RunAll();
    EXPECT_EQ(ReadFile(CommonFolder() + "158.adm"), "050903\r\nComposant Zelmor");
}

// RepertoireTravail of the Windows directory's ini, with a variable in it: expanded,
// created with its parents, and given the six version bytes without a line end.
TEST_F(FichierAdmTest, WorkDirectoryVariableIsExpandedAndCreated)
{
    testsupport::ScopedEnv profile("USERPROFILE", Root("home"));
    WriteIni(Root("windows"), "%USERPROFILE%/mirdal/travail");
    RunAll();
    const std::string file = Root("home") + "/mirdal/travail//158.adm";
    EXPECT_EQ(ReadFile(file), "050903");
    EXPECT_TRUE(Traced(700, "Repertoire fichiers ADM : %USERPROFILE%/mirdal/travail"));
    EXPECT_TRUE(Traced(700, "Ecriture version Zelmor dans " + file));
    EXPECT_TRUE(Traced(700, "Success ecriture " + file));
}

// An ini without the key, or with an empty value, writes no work-directory file.
TEST_F(FichierAdmTest, EmptyWorkDirectoryWritesNothing)
{
    WriteIni(Root("windows"), "");
    auto writer = Writer();
    std::string value = "x";
    EXPECT_EQ(writer.lireRepertoireTravail(Root("windows"), value), 1541);
    EXPECT_EQ(value, "");
    EXPECT_EQ(writer.lireRepertoireTravail(Root("nowhere"), value), 1537);
    writer.SRV_initFichierADM();
    for (const auto& line : lines_) EXPECT_EQ(line.second.find("Ecriture version"), std::string::npos);
}

struct SiblingCase {
    const char* name;
    bool qualifies;
};

class SiblingNameTest : public ::testing::TestWithParam<SiblingCase> {};

// Which entry names of the sibling folder count as related installations.
TEST_P(SiblingNameTest, ThirdDottedFieldDecides)
{
    EXPECT_EQ(adm::IsSiblingInstallationName(GetParam().name), GetParam().qualifies) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, SiblingNameTest,
                         ::testing::Values(SiblingCase{"a.b.9", true}, SiblingCase{"a.b.09", true},
                                           SiblingCase{"a..b.10", true}, SiblingCase{"a.b.11.x", true},
                                           SiblingCase{".a.b.12.", true}, SiblingCase{"a.b.12x", true},
                                           SiblingCase{"a.b.8", false}, SiblingCase{"a.b", false},
                                           SiblingCase{"a.b.13", false}, SiblingCase{"a.b.x9", false},
                                           SiblingCase{"a.b.", false}, SiblingCase{".", false},
                                           SiblingCase{"..", false}, SiblingCase{"a.b.99999999999999999999", false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The scan writes into the work directory of each qualifying sibling, traces a present
// or absent ini for qualifying entries only, and leaves the others alone.
TEST_F(FichierAdmTest, SiblingScanWritesQualifyingInstallations)
{
    const std::vector<std::pair<std::string, bool>> siblings = {
        {"qyr.v5.9", true}, {"qyr.v5.09", true},  {"qyr..v5.10", true}, {"qyr.v5.8", false},
        {"qyr.v5", false},  {"qyr.v5.13", false}, {"qyr.v5.12x", true},
    };
    for (const auto& [name, qualifies] : siblings) WriteIni(Qyrdel() + name + "/conf", Root("work/") + name);
    fs::create_directories(Qyrdel() + "qyr.v5.11"); // qualifies, but has no ini
    RunAll();
    for (const auto& [name, qualifies] : siblings) {
        EXPECT_EQ(fs::exists(Root("work/") + name + "/158.adm"), qualifies) << name;
        EXPECT_EQ(Traced(700, Qyrdel() + name + "/conf/mirdal.ini present"), qualifies) << name;
    }
    EXPECT_EQ(ReadFile(Root("work/qyr.v5.9/158.adm")), "050903");
    EXPECT_TRUE(Traced(700, Qyrdel() + "qyr.v5.11/conf/mirdal.ini absent"));
    EXPECT_FALSE(Traced(700, Qyrdel() + "qyr.v5.8/conf/mirdal.ini absent"));
}

// The scan reads the sibling folder without changing the process's working directory.
TEST_F(FichierAdmTest, WorkingDirectoryIsUnchanged)
{
    WriteIni(Qyrdel() + "a.b.10/conf", Root("work"));
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    RunAll();
    char after[PATH_MAX];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
    EXPECT_TRUE(fs::exists(Root("work/158.adm")));
}

// A symbolic link in place of "158.adm" is not followed (its target keeps its bytes), and
// a folder in its place stays a folder; both give the opening failure at ERROR.
TEST_F(FichierAdmTest, LinkOrFolderInPlaceOfMarkerIsLeftUntouched)
{
    const std::string target = dir_.Write("precious.txt", "do not touch");
    fs::create_directories(Root("linked"));
    ASSERT_EQ(symlink(target.c_str(), (Root("linked") + "/158.adm").c_str()), 0);
    fs::create_directories(CommonFolder() + "158.adm");

    auto writer = Writer();
    writer.ecrireFichierADM(Root("linked"));
    writer.ecrireFichierADMCommun();

    EXPECT_EQ(ReadFile(target), "do not touch");
    EXPECT_TRUE(fs::is_symlink(Root("linked") + "/158.adm"));
    EXPECT_TRUE(fs::is_directory(CommonFolder() + "158.adm"));
    EXPECT_TRUE(Traced(300, "Echec ouverture " + Root("linked") + "//158.adm, errno = " + std::to_string(ELOOP)));
    bool commonFailure = false;
    for (const auto& line : lines_)
        commonFailure |= line.first == 300 &&
                         line.second.rfind("Echec ouverture, ADM Zelmor Commun " + CommonFolder() + "158.adm", 0) == 0;
    EXPECT_TRUE(commonFailure);
    EXPECT_FALSE(Traced(700, "Success ecriture ADM Zelmor Commun"));
}

// A work directory that does not fit the path bound is never used, not even cut.
TEST_F(FichierAdmTest, OverlongWorkDirectoryIsNotUsed)
{
    const std::string longDirectory = Root("long/") + std::string(300, 'd');
    WriteIni(Root("windows"), longDirectory);
    RunAll();
    EXPECT_FALSE(fs::exists(Root("long")));
    EXPECT_TRUE(Traced(300, "Chemin trop long : " + longDirectory));
}

// A variable whose value is too long to be put in leaves the path unusable rather than
// naming a folder "%VAR%" by its literal text.
TEST_F(FichierAdmTest, UnexpandableVariableMakesThePathUnusable)
{
    testsupport::ScopedEnv huge("ADM_HUGE", std::string(300, 'h'));
    std::string expanded;
    EXPECT_FALSE(adm::ExpandBoundedPath("/tmp/%ADM_HUGE%/x", expanded));
    EXPECT_TRUE(adm::ExpandBoundedPath("/tmp/%ADM_UNSET_VARIABLE%/x", expanded));
    EXPECT_EQ(expanded, "/tmp/%ADM_UNSET_VARIABLE%/x");
}

// A folder that cannot be created (a file in the way) ends with the opening failure.
TEST_F(FichierAdmTest, UncreatableWorkDirectoryTracesTheOpeningFailure)
{
    dir_.Write("blocked", "a file, not a folder");
    auto writer = Writer();
    writer.ecrireFichierADM(Root("blocked/sub"));
    EXPECT_TRUE(
        Traced(300, "Echec ouverture " + Root("blocked/sub") + "//158.adm, errno = " + std::to_string(ENOTDIR)));
}

} // namespace

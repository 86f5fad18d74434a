// "brimsel.ini": one table of small files and what the reading gives (result, detail,
// warnings and error traces, the reader configurations), then the file through
// ConfigBrimsel.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cardaccess/api/brimsel.h"
#include "cardaccess/config/brimsel_ini.h"
#include "tests/cardaccess/support/trace_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// A complete BRIMTVRX section body with coupler 3 and resource CPS1. Cases append it after a
// section header and add only the key they exercise, so every other key keeps its value.
const std::string kTvrx = "TypeLecteur=BRIMTVRX\nNumCoupleur=3\nNomRessource=CPS1\n";

// One file text and everything reading it should give. The result is 0 with detail 0 on success;
// otherwise it is 1, or 2 for an unreadable file, with a detail naming the failed check. WARN and
// ERROR lines are compared whole and in order.
struct IniCase {
    const char* name;
    std::string ini;
    uint16_t result;
    uint16_t detail;
    // This counts the configurations left in the list, faulty section included. LowerCaseType
    // expects 1 and StopsAtTheFirstFaultySection expects 2 of 3 announced: reading stops after the
    // section in error. A refused reader count (ElevenReadersAreTooMany, ZeroReaders) leaves 0.
    size_t sections;                                      // configurations in the list
    std::vector<std::string> warnings;                    // WARN lines, in order
    std::vector<std::string> errors;                      // ERROR lines, in order
    // Values read with no timing key are "100" and "10". Tempo10000 expects "100" with the
    // repetition unset: the tempo error ends the section before the repetition is given a value.
    std::optional<std::string> tempo = std::nullopt;      // of the last configuration
    std::optional<std::string> repetition = std::nullopt; // of the last configuration
};

// Lets gtest print a failing parameter by its case name instead of the struct's raw bytes.
void PrintTo(const IniCase& c, std::ostream* out)
{
    *out << c.name;
}

// A [CONFIG] section announcing `count` readers, then that many BRIMPCSC sections. Sections(11)
// writes all eleven, yet NbLecteur=11 is refused before any section is read.
std::string Sections(int count)
{
    std::string ini = "[CONFIG]\nNbLecteur=" + std::to_string(count) + "\n";
    for (int i = 1; i <= count; ++i) {
        char section[32];
        // %02d gives [LECTEUR01] to [LECTEUR10], the section names the reading looks up; 32 bytes
        // hold any int.
        std::snprintf(section, sizeof section, "[LECTEUR%02d]\n", i);
        ini += std::string(section) + "TypeLecteur=BRIMPCSC\n";
    }
    return ini;
}

// Kept byte for byte, double spaces included, since a warning line must equal the library's whole
// line.
const char* const kWarnTempo = "WARNING =  Brimsel.ini : TempoExclusivite non renseign\xE9";
const char* const kWarnRepetition = "WARNING =  Brimsel.ini : RepetionExclusivite  non renseign\xE9";

// CouplerZero and Coupler257 fail with detail 11 yet trace no ERROR line. EmptyValuesWarn passes
// with two warnings and the default values. KeySpelledRightIsNotRead shows that only the key spelt
// RepetionExclusivite is taken.
const IniCase kCases[] = {
    {"TenSectionsAreRead", Sections(10), 0, 0, 10, {}, {}, "100", "10"},
    {"ElevenReadersAreTooMany", Sections(11), 1, 4, 0, {}, {"ERREUR =  Brimsel.ini : Champ NbLecteur incorrect "}},
    {"ZeroReaders", "[CONFIG]\nNbLecteur=0\n", 1, 4, 0, {}, {"ERREUR =  Brimsel.ini : Champ NbLecteur incorrect "}},
    {"NoReaderCount", "[CONFIG]\nNbLecteurs=2\n", 1, 3, 0, {}, {"ERREUR =  Brimsel.ini : Champ NbLecteur absent "}},
    {"EmptyReaderCount", "[CONFIG]\nNbLecteur=\n", 1, 3, 0, {}, {"ERREUR =  Brimsel.ini : Champ NbLecteur absent "}},
    {"LowerCaseType",
     "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\nTypeLecteur=brimpcsc\n",
     1,
     7,
     1,
     {},
     {"ERREUR =  Brimsel.ini : Type lecteur inconnu"}},
    {"NoType",
     "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\n",
     1,
     8,
     1,
     {},
     {"ERREUR =  Brimsel.ini : Champ Type lecteur absent"}},
    {"ManagerReaderWithoutResource",
     "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\nTypeLecteur=BRIMTVRX\nNumCoupleur=3\n",
     1,
     10,
     1,
     {},
     {"ERREUR =  Brimsel.ini : Champ NomRessource absent"}},
    {"ManagerReaderWithoutCoupler",
     "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\nTypeLecteur=BRIMTVRX\nNomRessource=CPS1\n",
     1,
     9,
     1,
     {},
     {"ERREUR =  Brimsel.ini : Champ NumCoupleur absent"}},
    {"CouplerZero",
     "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\nTypeLecteur=BRIMTVRX\nNumCoupleur=0\nNomRessource=CPS1\n",
     1,
     11,
     1,
     {},
     {}},
    {"Coupler257",
     "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\nTypeLecteur=BRIMTVRX\nNumCoupleur=257\nNomRessource=CPS1\n",
     1,
     11,
     1,
     {},
     {}},
    {"Coupler256", "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\n" + kTvrx, 0, 0, 1, {}, {}, "100", "10"},
    {"PcscReaderWithoutResource",
     "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\nTypeLecteur=BRIMPCSC\nTempoExclusivite=20\n",
     0,
     0,
     1,
     {},
     {},
     "20",
     "10"},
    {"Tempo1000PassesTheFile",
     "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\n" + kTvrx + "TempoExclusivite=1000\n",
     0,
     0,
     1,
     {},
     {},
     "1000",
     "10"},
    {"Tempo10000",
     "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\n" + kTvrx + "TempoExclusivite=10000\n",
     1,
     5,
     1,
     {},
     {"ERREUR =  Brimsel.ini : TempoExclusivite mal renseign\xE9 (valeur > 999) "},
     "100",
     std::nullopt},
    {"Repetition1000",
     "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\n" + kTvrx + "RepetionExclusivite=1000\n",
     1,
     6,
     1,
     {},
     {"ERREUR =  Brimsel.ini : RepetionExclusivite mal renseign\xE9 (valeur > 99)"},
     "100",
     "10"},
    {"TempoZeroWithThreeRepetitionsPassesTheFile",
     "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\n" + kTvrx + "TempoExclusivite=0\nRepetionExclusivite=3\n",
     0,
     0,
     1,
     {},
     {},
     "0",
     "3"},
    {"EmptyValuesWarn",
     "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\n" + kTvrx + "TempoExclusivite=\nRepetionExclusivite=\n",
     0,
     0,
     1,
     {kWarnTempo, kWarnRepetition},
     {},
     "100",
     "10"},
    {"KeySpelledRightIsNotRead",
     "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\n" + kTvrx + "RepetitionExclusivite=5\n",
     0,
     0,
     1,
     {},
     {},
     "100",
     "10"},
    {"StopsAtTheFirstFaultySection",
     "[CONFIG]\nNbLecteur=3\n[LECTEUR01]\nTypeLecteur=BRIMPCSC\n[LECTEUR02]\nTypeLecteur=AUTRE\n[LECTEUR03]\n",
     1,
     7,
     2,
     {},
     {"ERREUR =  Brimsel.ini : Type lecteur inconnu"}},
};

class BrimselIniTest : public ::testing::TestWithParam<IniCase> {
protected:
    // Keeps the lines whose first 8 characters are the priority padded with spaces ("WARN" matches
    // "WARN    "), so "ERROR" never matches a WARN line; the priority must be at most 8
    // characters.
    std::vector<std::string> Lines(const char* priority)
    {
        std::vector<std::string> found;
        for (const std::string& line : traces_.Lines())
            if (line.compare(0, 8, std::string(priority) + std::string(8 - std::strlen(priority), ' ')) == 0)
                found.push_back(line);
        return found;
    }
    // Rebuilds each text as the capture formats a BRIMSEL line with reader column 0, so the
    // comparison covers the whole line and not just the text.
    static std::vector<std::string> Expected(const char* priority, const std::vector<std::string>& texts)
    {
        std::vector<std::string> lines;
        for (const std::string& text : texts)
            lines.push_back(catest::BasicLine(priority, "BRIMSEL", catest::ReaderColumn(0, text)));
        return lines;
    }

    catest::TraceCapture traces_;
    testsupport::TempDir dir_;
};

TEST_P(BrimselIniTest, ReadsAsExpected)
{
    const IniCase& c = GetParam();
    dir_.Write("brimsel.ini", c.ini);
    // The library is ended, then started once with traces going to the capture's folder. Its
    // result is ignored, and Clear drops the lines that start wrote, so only LectureFichier's
    // lines are compared.
    ConfigTraceBrimsel(traces_.Directory().c_str());
    FinBrimsel();
    uint16_t ignored = 0;
    ConfigBrimsel(&ignored, nullptr); // starts tracing from the capture's folder
    traces_.Clear();

    ListeConfigLecteurs list;
    // 0xFFFF makes sure a successful reading really writes 0 rather than leaving the value alone.
    uint16_t detail = 0xFFFF;
    // The trailing separator makes the path a folder: without it the last part is taken as a file
    // name and its parent is read (see MissingFileUnusablePathAndParentFolder).
    EXPECT_EQ(LectureFichier(&list, &detail, (dir_.path() + "/").c_str()), c.result);
    EXPECT_EQ(detail, c.detail);
    EXPECT_EQ(list.lecteurs.size(), c.sections);
    EXPECT_EQ(Lines("WARN"), Expected("WARN", c.warnings));
    EXPECT_EQ(Lines("ERROR"), Expected("ERROR", c.errors));
    // Values are compared only when some configuration exists and the case names one. A nullopt
    // beside a set value then requires that field to be unset, as in Tempo10000.
    if (!list.lecteurs.empty() && (c.tempo || c.repetition)) {
        EXPECT_EQ(list.lecteurs.back().valeurs.tempoExclu, c.tempo);
        EXPECT_EQ(list.lecteurs.back().valeurs.repetitionExclu, c.repetition);
    }
    // Ending the library here means the next case's ConfigBrimsel starts from nothing.
    FinBrimsel();
}

// Case names become test names, so each must be unique and usable as a gtest name.
INSTANTIATE_TEST_SUITE_P(Files, BrimselIniTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The section and key names here are lower case and spaced ("[config]", "nblecteur = 2"), yet the
// file reads with result 0. BRIMTVRX is stored as type "4" and BRIMPCSC as "7". The PC/SC section
// carries neither coupler nor resource.
TEST(BrimselIniFileTest, ManagerSectionKeepsItsTextsAndPcscSectionHasNone)
{
    testsupport::TempDir dir;
    dir.Write("brimsel.ini", "[config]\nnblecteur = 2\n[LECTEUR01]\n" + kTvrx +
                                 "TempoExclusivite=250\n[LECTEUR02]\nTypeLecteur=BRIMPCSC\n");
    ListeConfigLecteurs list;
    uint16_t detail = 0xFFFF;
    ASSERT_EQ(LectureFichier(&list, &detail, (dir.path() + "/").c_str()), 0);
    EXPECT_EQ(list.nombre, 2);
    ASSERT_EQ(list.lecteurs.size(), 2u);
    EXPECT_EQ(list.lecteurs[0].type, "4");
    EXPECT_EQ(list.lecteurs[0].valeurs.numCoupleur, "3");
    EXPECT_EQ(list.lecteurs[0].valeurs.nomRessource, "CPS1");
    EXPECT_EQ(list.lecteurs[0].valeurs.tempoExclu, "250");
    EXPECT_EQ(list.lecteurs[1].type, "7");
    EXPECT_EQ(list.lecteurs[1].valeurs.numCoupleur, std::nullopt);
    EXPECT_EQ(list.lecteurs[1].valeurs.nomRessource, std::nullopt);
}

// A folder without brimsel.ini and a folder path with a 261-character component both answer 2 with
// detail 1.
TEST(BrimselIniFileTest, MissingFileUnusablePathAndParentFolder)
{
    testsupport::TempDir dir;
    ListeConfigLecteurs list;
    uint16_t detail = 0;
    EXPECT_EQ(LectureFichier(&list, &detail, (dir.path() + "/").c_str()), 2);
    EXPECT_EQ(detail, 1);

    const std::string longDir = "/" + std::string(261, 'd') + "/";
    detail = 0;
    EXPECT_EQ(LectureFichier(&list, &detail, longDir.c_str()), 2);
    EXPECT_EQ(detail, 1);

    // Without its trailing separator the directory names a file: its parent is read.
    dir.Write("brimsel.ini", "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\nTypeLecteur=BRIMPCSC\n");
    detail = 0xFFFF;
    // "sub" does not exist: the path without a trailing separator names a file, so the brimsel.ini
    // of dir itself is read.
    EXPECT_EQ(LectureFichier(&list, &detail, (dir.path() + "/sub").c_str()), 0);
    EXPECT_EQ(detail, 0);
}

// Each value set goes through ConfigBrimsel instead of LectureFichier. Tempo 1000, and tempo 0
// with 3 repetitions, both pass LectureFichier in the table above, yet ConfigBrimsel refuses them
// with result 1 and detail 5. The repetition case gets detail 6.
TEST(BrimselIniFileTest, ConfigBrimselChecksTheValuesTheFileLetThrough)
{
    struct Case {
        const char* name;
        const char* values;
        CodeRetourBrimsel result;
        uint16_t detail;
    };
    const Case cases[] = {
        {"tempo 1000", "TempoExclusivite=1000\n", 1, 5},
        {"tempo 0 with 3 repetitions", "TempoExclusivite=0\nRepetionExclusivite=3\n", 1, 5},
        {"repetitions 100", "RepetionExclusivite=100\n", 1, 6},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder, and the library is ended before every ConfigBrimsel, so
        // no configuration carries over from the previous case.
        testsupport::TempDir dir;
        dir.Write("brimsel.ini", std::string("[CONFIG]\nNbLecteur=1\n[LECTEUR01]\n") + kTvrx + c.values);
        FinBrimsel();
        uint16_t detail = 0;
        EXPECT_EQ(ConfigBrimsel(&detail, (dir.path() + "/").c_str()), c.result) << c.name;
        EXPECT_EQ(detail, c.detail) << c.name;
    }
    // The library is left ended for the tests that follow.
    FinBrimsel();
}

} // namespace

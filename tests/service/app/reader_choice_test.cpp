// Reader-choice call-backs: the split, the display lines, the kept choice and the relay.
#include "service/app/reader_choice.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/service/app/recording_ui.h"

namespace {

using Pieces = std::vector<std::string>;

struct SplitCase {
    const char* name;
    std::string text;
    Pieces pieces;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

// decouperChaine with ";": empty pieces between delimiters, none at the end or for an
// empty text.
TEST_P(SplitTest, Pieces)
{
    EXPECT_EQ(zelmor::decouperChaine(GetParam().text, ";"), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(Texts, SplitTest,
                         ::testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"NoDelimiter", "abc", {"abc"}},
                                           SplitCase{"ThreeWords", "a;b;c", {"a", "b", "c"}},
                                           SplitCase{"Adjacent", "a;;c", {"a", "", "c"}},
                                           SplitCase{"Trailing", "a;b;", {"a", "b"}},
                                           SplitCase{"Leading", ";a", {"", "a"}}, SplitCase{"OnlyDelimiter", ";", {""}},
                                           SplitCase{"TwoDelimiters", ";;", {"", ""}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A delimiter of several characters splits the same way.
TEST(Split, LongerDelimiter)
{
    EXPECT_EQ(zelmor::decouperChaine("a::b:c::", "::"), (Pieces{"a", "b:c"}));
}

struct LineCase {
    const char* name;
    zelmor::ChoiceKind kind;
    std::string candidate;
    std::string line;
};

class LineTest : public ::testing::TestWithParam<LineCase> {};

// The dialog lines: the prefix by the kind words (case-sensitive, "CPS" also in PC/SC
// reader names), the Orvane card's NIR and resource, the CPS holder.
TEST_P(LineTest, DisplayLine)
{
    EXPECT_EQ(zelmor::LigneAffichage(GetParam().kind, GetParam().candidate), GetParam().line);
}

using K = zelmor::ChoiceKind;
INSTANTIATE_TEST_SUITE_P(
    Candidates, LineTest,
    ::testing::Values(
        LineCase{"OrvaneTorvex", K::Orvane, "TVX Orvane 1;180017512345678;DUPONT JEAN",
                 "Lecteur TL: NIR : 180017512345678 ressource TVX Orvane 1"},
        LineCase{"OrvanePcsc", K::Orvane, "Gemalto USB Reader 00 00;280017512345678;MARTIN ANNE",
                 "Lecteur PC/SC: NIR : 280017512345678 ressource Gemalto USB Reader 00 00"},
        LineCase{"OrvaneLogMo", K::Orvane, "x Log_mo 2;1;N", "Lecteur TL: NIR : 1 ressource x Log_mo 2"},
        LineCase{"OrvaneWordCaseMatters", K::Orvane, "ORVane;1;N", "Lecteur PC/SC: NIR : 1 ressource ORVane"},
        LineCase{"OrvaneTwoPieces", K::Orvane, "Reader;1", "Lecteur PC/SC: NIR : 1 ressource Reader"},
        LineCase{"OrvaneOnePiece", K::Orvane, "Reader only", "Reader only"},
        LineCase{"CpsTorvex", K::Cps, "TVX EP_CPS 1;810001234567;DOC PAUL", "Lecteur TL: NIR : DOC PAUL"},
        LineCase{"CpsWordInPcscName", K::Cps, "SCM CPS Reader 0;810001234567;DOC PAUL", "Lecteur TL: NIR : DOC PAUL"},
        LineCase{"CpsPcsc", K::Cps, "Gemalto 00 00;810001234567;DOC PAUL", "Lecteur PC/SC: NIR : DOC PAUL"},
        LineCase{"CpsTwoPiecesShownWhole", K::Cps, "Gemalto 00 00;810001234567", "Gemalto 00 00;810001234567"},
        LineCase{"CpsOnePiece", K::Cps, "Gemalto 00 00", "Gemalto 00 00"}, LineCase{"Empty", K::Cps, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

class ChoiceTest : public ::testing::Test {
protected:
    int Choose(zelmor::ReaderChoice& choice, const std::vector<const char*>& candidates)
    {
        return choice.choisir(ui_, candidates.data(), static_cast<int>(candidates.size()));
    }
    testsupport::RecordingUi ui_;
};

// The count is read as an unsigned 16-bit number: -1 without any dialog when that is 0
// or when the count is negative (never a read past the candidates); otherwise its low 16
// bits are the number of candidates shown.
TEST_F(ChoiceTest, CountIsReadAsAnUnsigned16BitNumber)
{
    const char* two[] = {"R1;111;A", "R2;222;B"};
    const struct {
        int count;
        int lines; // -1: no dialog
    } cases[] = {{0, -1}, {-1, -1}, {-5, -1}, {-65535, -1}, {INT_MIN, -1}, {65536, -1}, {1, 1}, {65538, 2}};
    for (const auto& c : cases) {
        zelmor::ReaderChoice choice(zelmor::ChoiceKind::Orvane);
        ui_.choices.clear();
        ui_.choiceAnswers = {0};
        EXPECT_EQ(choice.choisir(ui_, two, c.count), c.lines < 0 ? -1 : 0) << c.count;
        if (c.lines < 0) {
            EXPECT_TRUE(ui_.choices.empty()) << c.count;
        } else {
            ASSERT_EQ(ui_.choices.size(), 1u) << c.count;
            EXPECT_EQ(ui_.choices[0].lines.size(), static_cast<std::size_t>(c.lines)) << c.count;
        }
    }
    zelmor::ReaderChoice choice(zelmor::ChoiceKind::Orvane);
    ui_.choices.clear();
    EXPECT_EQ(choice.choisir(ui_, nullptr, 1), -1);
    EXPECT_TRUE(ui_.choices.empty());
}

// The first dialog preselects the first line; the reader chosen is kept by its name and
// preselected next time wherever it now stands; when it is gone nothing is preselected
// (another reader may hold another patient's card); a refused choice answers -1 and
// keeps the last choice.
TEST_F(ChoiceTest, KeptChoiceIsPreselectedByName)
{
    zelmor::ReaderChoice choice(zelmor::ChoiceKind::Orvane);
    ui_.choiceAnswers = {1, 0, -1, 0, 7};
    EXPECT_EQ(Choose(choice, {"R1;111;A", "R2;222;B"}), 1);
    EXPECT_EQ(choice.choixConserve(), "R2");
    EXPECT_EQ(Choose(choice, {"R0;000;Z", "R1;111;A", "R2;333;C"}), 0);
    EXPECT_EQ(choice.choixConserve(), "R0");
    EXPECT_EQ(Choose(choice, {"R1;111;A", "R0;000;Z"}), -1);
    EXPECT_EQ(choice.choixConserve(), "R0");
    EXPECT_EQ(Choose(choice, {"R5;555;E", "R6;666;F"}), 0);
    EXPECT_EQ(Choose(choice, {"R5;555;E"}), -1); // an answer outside the list

    ASSERT_EQ(ui_.choices.size(), 5u);
    EXPECT_EQ(ui_.choices[0].preselected, 0);
    EXPECT_EQ(ui_.choices[1].preselected, 2);  // R2 moved to the third line
    EXPECT_EQ(ui_.choices[2].preselected, 1);  // R0 now second
    EXPECT_EQ(ui_.choices[3].preselected, -1); // R0 gone: no line
    EXPECT_EQ(ui_.choices[4].preselected, 0);  // R5, chosen from the list with none preselected
    EXPECT_EQ(ui_.choices[0].dialog, 101);
    EXPECT_EQ(ui_.choices[0].caption, "Lecteur carte Orvane");
    EXPECT_EQ(ui_.choices[0].label, "Choix du lecteur Orvane");
    EXPECT_EQ(ui_.choices[0].lines, (std::vector<std::string>{"Lecteur PC/SC: NIR : 111 ressource R1",
                                                              "Lecteur PC/SC: NIR : 222 ressource R2"}));
    EXPECT_EQ(choice.lignes(), (std::vector<std::string>{"Lecteur PC/SC: NIR : 555 ressource R5"}));
}

// The process-wide call-backs reach the layer set for them: the CPS one shows dialog 100.
TEST_F(ChoiceTest, CallbacksUseTheProcessLayer)
{
    const char* candidates[] = {"Gemalto 00 00;810001234567;DOC PAUL", "Gemalto 01 00;810009999999;DOC ANNE"};
    zelmor::DefinirInterfaceChoix(nullptr);
    EXPECT_EQ(zelmor::ChoixLecteurCps(candidates, 2), -1);
    zelmor::DefinirInterfaceChoix(&ui_);
    ui_.choiceAnswers = {1};
    EXPECT_EQ(zelmor::ChoixLecteurCps(candidates, 2), 1);
    zelmor::DefinirInterfaceChoix(nullptr);
    ASSERT_EQ(ui_.choices.size(), 1u);
    EXPECT_EQ(ui_.choices[0].dialog, 100);
    EXPECT_EQ(ui_.choices[0].caption, "Lecteur CPS");
    EXPECT_EQ(ui_.choices[0].label, "Choix du lecteur de la CPS");
    EXPECT_EQ(ui_.choices[0].lines[1], "Lecteur PC/SC: NIR : DOC ANNE");
    EXPECT_EQ(zelmor::ChoixCps().choixConserve(), "Gemalto 01 00");
}

class RecordingRelay : public zelmor::TraceRelay {
public:
    int tracer(int priorite, const std::string& texte) override
    {
        lines.emplace_back(priorite, texte);
        return 5;
    }
    std::vector<std::pair<int, std::string>> lines;
};

// Before the server exists the library's lines are dropped (answer 0); after, each is
// written as "[" category "] " text at its priority.
TEST(Relay, DroppedBeforeTheServerThenWritten)
{
    RecordingRelay relay;
    zelmor::DefinirRelaisTrace(nullptr);
    EXPECT_EQ(zelmor::RelaisTrace(700, "LIBKARVO", "==> LIBKARVO_Init"), 0);
    zelmor::DefinirRelaisTrace(&relay);
    EXPECT_EQ(zelmor::RelaisTrace(300, "LIBKARVO", "<== LIBKARVO_Jeton (0102)"), 5);
    EXPECT_EQ(zelmor::RelaisTrace(800, nullptr, nullptr), 5);
    zelmor::DefinirRelaisTrace(nullptr);
    EXPECT_EQ(relay.lines,
              (std::vector<std::pair<int, std::string>>{{300, "[LIBKARVO] <== LIBKARVO_Jeton (0102)"}, {800, "[] "}}));
}

} // namespace

// The generation-1 session start and the card information (ONOrvane1, InfoGenV1): the
// ATR bytes kept at the start, the application number, zones 51 and 52, the serial
// number and the card type.
#include <gtest/gtest.h>

#include <cstring>

#include "cardaccess/api/info_gen.h"
#include "cardaccess/api/lecteurs.h"
#include "cardaccess/cards/card_data.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/orvane1/memory_access.h"
#include "cardaccess/orvane1/zone_access.h"
#include "tests/cardaccess/component/orvane1_card_fixture.h"

namespace catest {
namespace {

// The family number passed to every ONOrvane1 call in these tests.
constexpr uint16_t kFamilleIgea440B = 6;

std::string Ligne(const char* priorite, uint16_t num, const std::string& texte, const std::string& marque = "")
{
    // Builds the expected BRIMSEL trace line for the reader, with the given priority and an
    // optional mark such as " => IN".
    return BasicLine(priorite, "BRIMSEL", ReaderColumn(num, texte), marque);
}

class SessionStartTest : public Orvane1CardTest {
protected:
    uint16_t Start(uint16_t mch, uint16_t me2, uint16_t mcf)
    {
        // ONOrvane1 keeps these three ATR bytes for the session, and InfoGenV1 later derives its
        // warnings from them.
        return ONOrvane1(num_, kFamilleIgea440B, mch, me2, mcf);
    }
    struct Info {
        uint16_t code;
        InfoGen info;
    };
    Info Information()
    {
        Info lu{};
        // Zeroing the record first lets tests check that an error leaves the card type at 0 and
        // the serial text empty.
        memset(&lu.info, 0, sizeof lu.info);
        lu.code = InfoGenV1(num_, &lu.info);
        return lu;
    }
};

TEST_F(SessionStartTest, StartChecksMcfAndAddsTheInvalidatedAndBlockedWarnings)
{
    struct Cas {
        uint16_t mch, me2, mcf;
        uint16_t code;
        bool commencee;
    };
    // Warnings go in the high byte and errors in the low byte. MCH 0x79 gives 0x0800, ME2 0x40 or
    // 0x70 gives 0x0300, and both together give 0x0B00; ME2's 0x80 bit adds nothing at the start.
    // An MCF other than 0x09 gives 0x24 and no session, while any warnings still join it, as in
    // 0x0B24.
    const Cas cas[] = {
        {0x69, 0x00, 0x09, 0x0000, true},  {0x79, 0x00, 0x09, 0x0800, true}, {0x69, 0x40, 0x09, 0x0300, true},
        {0x69, 0x70, 0x09, 0x0300, true},  {0x79, 0xC0, 0x09, 0x0B00, true}, {0x69, 0x00, 0x08, 0x0024, false},
        {0x79, 0x40, 0x19, 0x0B24, false},
    };
    ASSERT_EQ(Insert(MakePatchedCard(Orvane1Image())) & 0xFF, 0);
    for (const Cas& c : cas) {
        // Stopping the session first makes each start begin from nothing; the result is ignored
        // because the first case has no session yet.
        FinSessionV1(num_);
        traces_.Clear();
        EXPECT_EQ(Start(c.mch, c.me2, c.mcf), c.code) << std::hex << c.mch << " " << c.me2 << " " << c.mcf;
        // ControleSessionV1 answers 96 when no session is open.
        EXPECT_EQ(ControleSessionV1(num_), c.commencee ? 0 : 96);
        char sortie[40];
        snprintf(sortie, sizeof sortie, "OnOrvane1 (ret = 0x%04x)", c.code);
        std::vector<std::string> attendu = {Ligne("DEBUG", num_, "API = ONOrvane1", " => IN")};
        // The start traces only the MCF error; the ATR warnings are traced by InfoGenV1 instead.
        if (c.mcf != 0x09) attendu.push_back(Ligne("ERROR", num_, "ATR, erreur (octet MCF != 0x09)"));
        attendu.push_back(Ligne("DEBUG", num_, sortie, " <= OUT"));
        EXPECT_EQ(traces_.Lines(), attendu);
    }
}

TEST_F(SessionStartTest, TheSessionStopForgetsTheStartValues)
{
    // The whole result is compared with 0 here, because the fixture's ATR gives no warning.
    ASSERT_EQ(InsertAndStart(MakePatchedCard(Orvane1Image())), 0);
    EXPECT_EQ(ControleSessionV1(num_), 0);
    EXPECT_EQ(FinSessionV1(num_), 0);
    EXPECT_EQ(ControleSessionV1(num_), 96);
    // The start value kept at index 2 of the reader's data is cleared to zero by the stop.
    EXPECT_EQ(DonneesDuLecteur(num_)->valeursDebutFamille[2], 0);
    EXPECT_EQ(FinSessionV1(num_), 100) << "the reader is no longer in the session list";
}

TEST_F(SessionStartTest, TheLibrarysEndForgetsSessionsTablesAndImages)
{
    ASSERT_EQ(InsertAndStart(MakePatchedCard(Orvane1Image())), 0);
    uint8_t etat = 0;
    ASSERT_EQ(usSCOT_Cache(num_, 2, &etat), 0);
    EnregistrementZoneV1 enregistrement{51, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0};
    // An image is loaded and a search is open before the library ends, so the checks below can
    // show that both are dropped.
    ASSERT_EQ(usV1_Premiere(num_, 1, &enregistrement), 0);
    FinBrimsel();
    // The reader is set up again and the card is restarted with C_Mst only, without ONOrvane1, so
    // no session should exist.
    ASSERT_EQ(L_Init("Lecteur A", 0, 100, 3, &num_), 0);
    ASSERT_EQ(C_Mst(num_, etat_, nullptr) & 0xFF, 0);
    EXPECT_EQ(ControleSessionV1(num_), 96);
    EXPECT_EQ(usV1_Suivante(num_, 1, &enregistrement), 96) << "no search survives";
    EXPECT_EQ(usSCOT_ControleCache(num_, &etat), 0);
    // State 1 is what the cache control answers for a reader with no loaded image.
    EXPECT_EQ(etat, 1) << "no image survives";
}

struct LigneAtr {
    const char* nom;
    uint16_t mch, me2, mcf;
    uint16_t code;
    std::vector<std::pair<const char*, const char*>> traces; // priority, text
};

class InfoGenAtrTest : public SessionStartTest, public ::testing::WithParamInterface<LigneAtr> {};

TEST_P(InfoGenAtrTest, KeptAtrBytesGiveResultWarningsAndTraces)
{
    const LigneAtr& ligne = GetParam();
    ASSERT_EQ(Insert(MakePatchedCard(Orvane1Image())) & 0xFF, 0);
    // The start result is ignored; only what InfoGenV1 derives from the kept ATR bytes is checked.
    Start(ligne.mch, ligne.me2, ligne.mcf);
    traces_.Clear();
    const Info lu = Information();
    EXPECT_EQ(lu.code, ligne.code);
    std::vector<std::string> attendu;
    for (const auto& [priorite, texte] : ligne.traces) attendu.push_back(Ligne(priorite, num_, texte));
    std::vector<std::string> atr;
    // Only lines holding "ATR, " are compared, so the API's IN and OUT lines do not matter here.
    for (const std::string& l : traces_.Lines())
        if (l.find("ATR, ") != std::string::npos) atr.push_back(l);
    EXPECT_EQ(atr, attendu);
    if ((lu.code & 0xFF) == 0) {
        // A success gives card type 6 and the fixture's serial number as 20-digit text.
        EXPECT_EQ(uint16_t{lu.info.typeCarte}, 6);
        EXPECT_STREQ(lu.info.texteNumSerie, "00000000000042066496");
    } else {
        EXPECT_EQ(uint16_t{lu.info.typeCarte}, 0) << "the type stays 0 after an ATR error";
        EXPECT_EQ(lu.info.texteNumSerie[0], 0);
    }
}

const char* const kWarn = "WARN";
const char* const kError = "ERROR";

// Codes combine. MCH 0x79 with ME2 0x81 gives invalidated 0x0800, saturated 0x0400 and defect
// 0x24, which is 0x0C24. ME2 0x70 sets the blocked, one-code and two-code bits and still gives
// 0x0300, which equals 0x0100 | 0x0200.
INSTANTIATE_TEST_SUITE_P(
    Atr, InfoGenAtrTest,
    ::testing::Values(
        LigneAtr{"Ordinary", 0x69, 0x00, 0x09, 0x0000, {}},
        LigneAtr{"Invalidated",
                 0x79,
                 0x00,
                 0x09,
                 0x0800,
                 {{kWarn, "ATR, (warning bit 4 de l'octet MCH=0) : carte invalid\xE9"
                          "e"}}},
        LigneAtr{"Saturated",
                 0x69,
                 0x80,
                 0x09,
                 0x0400,
                 {{kWarn, "ATR, (warning bit 7 de l'octet ME2=0) : carte satur\xE9"
                          "e"}}},
        LigneAtr{"BlockedWithBothWrongCodeBits",
                 0x69,
                 0x70,
                 0x09,
                 0x0300,
                 {{kWarn, "ATR, (warning bit 6 de l'octet ME2=0) : carte bloqu\xE9"
                          "e"},
                  {kWarn, "ATR, warning (bit 4 de l'octet ME2=0) : carte avec 1 code faux"},
                  {kWarn, "ATR, warning (bit 5 de l'octet ME2=0) : carte avec 2 code faux"}}},
        LigneAtr{"OneWrongCode",
                 0x69,
                 0x10,
                 0x09,
                 0x0100,
                 {{kWarn, "ATR, warning (bit 4 de l'octet ME2=0) : carte avec 1 code faux"}}},
        LigneAtr{"TwoWrongCodes",
                 0x69,
                 0x20,
                 0x09,
                 0x0200,
                 {{kWarn, "ATR, warning (bit 5 de l'octet ME2=0) : carte avec 2 code faux"}}},
        LigneAtr{"Defect",
                 0x69,
                 0x01,
                 0x09,
                 0x0024,
                 {{kError, "ATR, Erreur (bit 0 de l'octet ME2=0) : carte ayant un d\xE9"
                           "faut"}}},
        LigneAtr{"Blank", 0x29, 0x00, 0x09, 0x0023, {{kError, "ATR, erreur (bit 6 de l'octet MCH=1) : carte vierge"}}},
        LigneAtr{"WrongMcf", 0x69, 0x00, 0x0A, 0x0024, {{kError, "ATR, erreur (octet MCF != 0x09)"}}},
        LigneAtr{"InvalidatedAndSaturatedDefect",
                 0x79,
                 0x81,
                 0x09,
                 0x0C24,
                 {{kWarn, "ATR, (warning bit 4 de l'octet MCH=0) : carte invalid\xE9"
                          "e"},
                  {kWarn, "ATR, (warning bit 7 de l'octet ME2=0) : carte satur\xE9"
                          "e"},
                  {kError, "ATR, Erreur (bit 0 de l'octet ME2=0) : carte ayant un d\xE9"
                           "faut"}}}),
    [](const ::testing::TestParamInfo<LigneAtr>& info) { return std::string(info.param.nom); });

struct LigneAppli {
    const char* nom;
    std::map<std::string, std::string> image;
    uint16_t code;
    uint32_t drapeaux;
};

class InfoGenApplicationTest : public SessionStartTest, public ::testing::WithParamInterface<LigneAppli> {};

TEST_P(InfoGenApplicationTest, TheApplicationNumberMarksTheCard)
{
    // Each case changes the fixture's application number, flags and serial before the start.
    ASSERT_EQ(InsertAndStart(MakePatchedCard(Orvane1Image(GetParam().image))) & 0xFF, 0);
    const Info lu = Information();
    EXPECT_EQ(lu.code, GetParam().code);
    EXPECT_EQ(uint32_t{lu.info.drapeaux}, GetParam().drapeaux);
    // The card type stays 6 whatever the application number.
    EXPECT_EQ(uint16_t{lu.info.typeCarte}, 6);
}

// The demonstration numbers give 0x4000 with flags 00 60 and 0x2000 with flags 00 20, and neither
// sets a bit in drapeaux.
INSTANTIATE_TEST_SUITE_P(
    Applications, InfoGenApplicationTest,
    ::testing::Values(
        LigneAppli{"Real", {}, 0x0000, 0},
        LigneAppli{
            "DemonstrationWithFlag3", {{"application", "3F93"}, {"flags", "00 60"}, {"serial", "25165825"}}, 0x4000, 0},
        LigneAppli{
            "DemonstrationOtherFlag", {{"application", "3F94"}, {"flags", "00 20"}, {"serial", "33554433"}}, 0x2000, 0},
        LigneAppli{
            "DemonstrationRange", {{"application", "3F97"}, {"flags", "00 60"}, {"serial", "58720257"}}, 0x4000, 0}),
    [](const ::testing::TestParamInfo<LigneAppli>& info) { return std::string(info.param.nom); });

TEST_F(SessionStartTest, EveryApplicationRangeHasItsMark)
{
    // The kept application number and flag 2, as recognition would have kept them.
    struct Cas {
        uint32_t numero;
        uint8_t drapeau2;
        uint16_t code;
        uint32_t drapeaux;
    };
    // The mark depends on both values. 0x3F92 with flag 3 gives 0x4000, but 0x3FB9 with flag 3
    // gives 0x2000. 0x3F70, 0x3F90, 0x3F98 and 0x3FB8 give 0x1000 and flag bit 1 with flag 2 at 0
    // or 3. 0x3F80 and 0x3F8F give nothing.
    const Cas cas[] = {{0x3F80, 0, 0, 0},      {0x3F8F, 3, 0, 0},      {0x3F92, 3, 0x4000, 0},
                       {0x3F97, 2, 0x2000, 0}, {0x3FB9, 3, 0x2000, 0}, {0x3F90, 0, 0x1000, 1},
                       {0x3F98, 3, 0x1000, 1}, {0x3F70, 0, 0x1000, 1}, {0x3FB8, 0, 0x1000, 1}};
    ASSERT_EQ(InsertAndStart(MakePatchedCard(Orvane1Image())) & 0xFF, 0);
    for (const Cas& c : cas) {
        // Writing straight into the card record skips recognition, so a single session can try
        // every range.
        CarteV1(num_)->numeroAppli = c.numero;
        CarteV1(num_)->drapeaux[2] = c.drapeau2;
        const Info lu = Information();
        EXPECT_EQ(lu.code, c.code) << std::hex << c.numero;
        EXPECT_EQ(uint32_t{lu.info.drapeaux}, c.drapeaux) << std::hex << c.numero;
    }
}

TEST_F(SessionStartTest, TheRecordHoldsTheSerialNumberInBothForms)
{
    ASSERT_EQ(InsertAndStart(MakePatchedCard(Orvane1Image())) & 0xFF, 0);
    const Info lu = Information();
    ASSERT_EQ(lu.code, 0);
    // The serial number is kept big-endian in four bytes: 0x0281E240 is 42066496.
    const uint8_t attendu[4] = {0x02, 0x81, 0xE2, 0x40}; // 42066496
    EXPECT_EQ(memcmp(lu.info.numSerie, attendu, 4), 0);
    // The text form is the decimal number padded with zeros to 20 digits.
    EXPECT_STREQ(lu.info.texteNumSerie, "00000000000042066496");
    EXPECT_EQ(uint32_t{lu.info.drapeaux}, 0u);
    // Reading the record as raw bytes checks its layout: a little-endian 16-bit card type at
    // offset 4, the binary serial at 15 and its text at 19.
    const uint8_t* octets = reinterpret_cast<const uint8_t*>(&lu.info);
    EXPECT_EQ(octets[4] | octets[5] << 8, 6) << "card type at offset 4";
    EXPECT_EQ(octets[15], 0x02) << "serial number at offset 15";
    EXPECT_EQ(octets[19], '0') << "serial text at offset 19";
}

struct LigneZones {
    const char* nom;
    std::map<std::string, std::string> image;
    std::string zones;
    uint16_t code;
    uint32_t drapeaux;
    uint16_t type;
};

class InfoGenZonesTest : public SessionStartTest, public ::testing::WithParamInterface<LigneZones> {};

TEST_P(InfoGenZonesTest, ZonesAndFirstWordGiveFlagsAndCardType)
{
    ASSERT_EQ(InsertAndStart(MakePatchedCard(Orvane1Image(GetParam().image, GetParam().zones))) & 0xFF, 0);
    const Info lu = Information();
    EXPECT_EQ(lu.code, GetParam().code);
    EXPECT_EQ(uint32_t{lu.info.drapeaux}, GetParam().drapeaux);
    EXPECT_EQ(uint16_t{lu.info.typeCarte}, GetParam().type);
}

// A valid zone 52 section of card image text, placed after zone 51 unless a case gives other text.
const char* const kZone52 = R"([zone 52]
signOp = 1010101010101010101010101010101010101010101010101010101
chiffreSignOp = 3
dateSignOp = 240115
)";

std::string Zones(const std::string& zone51, const std::string& apres = kZone52)
{
    // Zone 51 comes first, then apres (zone 52 by default), then a zone 0 section; an empty apres
    // leaves zone 52 out.
    return "[zone 51]\n" + zone51 + "\n" + apres + "\n[zone 0]\nnir = 1750575123456\n";
}

// Flags 2 mark a zone 51 problem, 4 a zone 52 problem and 6 both, each with code 0x1000. Card type
// 11 comes with no zones or with a header word of four FF bytes. A zone 52 with an invalid entry
// is passed over when a valid one follows.
INSTANTIATE_TEST_SUITE_P(
    Zones, InfoGenZonesTest,
    ::testing::Values(
        LigneZones{"Ordinary", {}, Zones("versionMapping = 1000"), 0, 0, 6},
        LigneZones{"NoZones", {}, "\n", 0x1000, 6, 11},
        LigneZones{"AnonymousHeaderWord", {{"header_word", "FF FF FF FF"}}, Zones("versionMapping = 1000"), 0, 0, 11},
        LigneZones{"OtherMappingVersion", {}, Zones("versionMapping = 2000"), 0x1000, 2, 6},
        LigneZones{"Zone51DataInvalid", {}, Zones("versionMapping = 1000\ninvalid = yes"), 0x1000, 2, 6},
        LigneZones{"Zone51EntryInvalid", {}, Zones("versionMapping = 1000\nentry_invalid = yes"), 0x1000, 2, 6},
        LigneZones{"Zone51NotFirst", {}, std::string(kZone52) + "\n[zone 51]\nversionMapping = 1000\n", 0x1000, 2, 6},
        LigneZones{
            "TwoZone52", {}, Zones("versionMapping = 1000", std::string(kZone52) + "\n" + kZone52), 0x1000, 4, 6},
        LigneZones{"Zone52Invalid",
                   {},
                   Zones("versionMapping = 1000", std::string(kZone52) + "invalid = yes\n"),
                   0x1000,
                   4,
                   6},
        LigneZones{"OneZone52AmongAnInvalidOne",
                   {},
                   Zones("versionMapping = 1000", std::string(kZone52) + "entry_invalid = yes\n\n" + kZone52),
                   0,
                   0,
                   6},
        LigneZones{"NoZone52", {}, Zones("versionMapping = 1000", ""), 0x1000, 4, 6}),
    [](const ::testing::TestParamInfo<LigneZones>& info) { return std::string(info.param.nom); });

TEST_F(SessionStartTest, AZoneCheckAbove64WordsAnswers100)
{
    for (int mots : {64, 65}) {
        SCOPED_TRACE(mots);
        FinBrimsel();
        fakepcsc::RemoveCard("Lecteur A");
        std::unique_ptr<PatchedOrvane1Card> card = MakePatchedCard(Orvane1Image());
        // Entry 1 (zone 52) moved so that zone 51 spans `mots` words.
        const size_t entree1 = static_cast<size_t>(end_ / 2 - 8);
        // Each word is 4 bytes (8 nibbles), so 64 words put zone 52 at 0x0200 + 0x200 = 0x0400,
        // and 65 words put it at 0x0408.
        const int adresse = base_ + 8 * mots;
        sim::Bytes mot = card->Bytes(entree1, 4);
        // This uses the same address layout as the end word: the low 6 bits of the third byte plus
        // the fourth byte, with the top two bits kept.
        mot[2] = static_cast<uint8_t>((mot[2] & 0xC0) | (adresse >> 8));
        mot[3] = static_cast<uint8_t>(adresse);
        card->Patch(entree1, mot);
        ASSERT_EQ(InsertAndStart(std::move(card)) & 0xFF, 0);
        uint8_t valide = 9;
        // 64 words pass with valide set to 1, while 65 words answer 100 and valide is not checked.
        EXPECT_EQ(ControleZone51(num_, &valide), mots > 64 ? 100 : 0);
        if (mots == 64) {
            EXPECT_EQ(valide, 1);
        }
        // Zone 52 now runs backwards: its length wraps far above 64 words.
        EXPECT_EQ(ControleZone52(num_, &valide), 100);
        // InfoGenV1 passes on the zone check's 100.
        EXPECT_EQ(Information().code, 100);
    }
}

} // namespace
} // namespace catest

// The CPS record parsers: exact field layouts, bounds and the first-failure rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardaccess/cps/cps_record_parsers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One tag byte, then one length byte, then the value, so values must stay under 256 bytes.
Bytes Tlv(uint8_t tag, const Bytes& value)
{
    Bytes out{tag, static_cast<uint8_t>(value.size())};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}
// A field as the caller reads it: the bytes up to the zero byte, which must be inside the field.
std::string Field(const char* field, size_t width)
{
    // Only the first width bytes are searched, so a field missing its zero byte shows as
    // "<unterminated>" rather than being read past its end.
    const void* end = std::memchr(field, 0, width);
    if (end == nullptr) return "<unterminated>";
    return std::string(field, static_cast<const char*>(end) - field);
}
// sizeof of the member gives the field's width, including for array elements such as prenoms[i].
#define FIELD(record, member) Field((record).member, sizeof((record).member))

// An identification object E3 with items 80 to 84. Only item 80 varies, so a test can make it too
// short.
Bytes IdCarte(const Bytes& e380)
{
    return Tlv(0xE3, Concat({Tlv(0x80, e380), Tlv(0x81, {0x01, 0x00, 0x23, 0x45, 0x67}), Tlv(0x82, {0x80}),
                             Tlv(0x83, {0x20, 0x15, 0x01, 0x01}), Tlv(0x84, {0x20, 0x35, 0x12, 0x31})}));
}

TEST(CpsRecords, IdentificationFileFillsItsFieldsAndTheBcdSerialNumber)
{
    InfoCarte info{};
    uint32_t serie = 0;
    const Bytes file = IdCarte({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
    ASSERT_EQ(LectureIdCarte(file.data(), static_cast<uint16_t>(file.size()), &info, &serie), 0);
    // The six bytes of item 80 come out as hex text. Five bytes give "123456789A", and the sixth
    // byte, BC, adds only its high digit "B" to the next field.
    EXPECT_EQ(FIELD(info, donneeE380), "123456789A");
    EXPECT_EQ(FIELD(info, donneeE380Suite), "B");
    EXPECT_EQ(FIELD(info, numeroSerie), "0100234567");
    EXPECT_EQ(FIELD(info, statutCarte), "80");
    EXPECT_EQ(FIELD(info, donneeE383), "20150101");
    EXPECT_EQ(FIELD(info, finValidite), "20351231");
    // Item 81 is 01 00 23 45 67. Dropping byte 1 leaves 01 23 45 67, which reads 01234567 =
    // 1234567.
    EXPECT_EQ(serie, 1234567u) << "bytes 0, 2, 3, 4 as packed BCD";
    EXPECT_EQ(FIELD(info, idEmetteur), "") << "the directory texts are not this parser's";
}

TEST(CpsRecords, IdentificationFileWithAShortFirstItemFailsAndKeepsNothing)
{
    InfoCarte info{};
    uint32_t serie = 77;
    // Item 80 has five bytes instead of six, so the parse returns 160.
    const Bytes file = IdCarte({0x12, 0x34, 0x56, 0x78, 0x9A});
    EXPECT_EQ(LectureIdCarte(file.data(), static_cast<uint16_t>(file.size()), &info, &serie), 160);
    EXPECT_EQ(serie, 77u);
    const InfoCarte vide{};
    // memcmp against a value-initialized struct shows that no byte of info was written.
    EXPECT_EQ(std::memcmp(&info, &vide, sizeof info), 0);
}

TEST(CpsRecords, AMissingRequiredItemStopsTheParseWithEarlierFieldsKept)
{
    InfoCarte info{};
    // Item 83 is missing while 84 is present.
    const Bytes file = Tlv(0xE3, Concat({Tlv(0x80, {1, 2, 3, 4, 5, 6}), Tlv(0x81, {1, 2, 3, 4, 5}), Tlv(0x82, {0x00}),
                                         Tlv(0x84, {0x20, 0x35, 0x12, 0x31})}));
    EXPECT_EQ(LectureIdCarte(file.data(), static_cast<uint16_t>(file.size()), &info, nullptr), 160);
    // Item 82, read before the failure, keeps its text. Item 84, after it, is never reached.
    EXPECT_EQ(FIELD(info, statutCarte), "00");
    EXPECT_EQ(FIELD(info, donneeE383), "");
    EXPECT_EQ(FIELD(info, finValidite), "") << "items after the failing one are not read";
}

TEST(CpsRecords, UpdateFileFillsBothDatesUnlessItsFirstByteIsZero)
{
    InfoCarte info{};
    const Bytes file = Tlv(0xEC, Concat({Tlv(0x81, {0x20, 0x24, 0x01, 0x15}), Tlv(0x82, {0x20, 0x24, 0x06, 0x30})}));
    ASSERT_EQ(LectureActua(file.data(), static_cast<uint16_t>(file.size()), &info), 0);
    EXPECT_EQ(FIELD(info, premiereMiseAJour), "20240115");
    EXPECT_EQ(FIELD(info, secondeMiseAJour), "20240630");

    InfoCarte intact{};
    std::strcpy(intact.premiereMiseAJour, "AVANT");
    // Raw bytes whose first byte is zero: the parse returns 0 and leaves the old text in place.
    const Bytes vide = {0x00, 0xEC, 0x02, 0x81, 0x00};
    EXPECT_EQ(LectureActua(vide.data(), static_cast<uint16_t>(vide.size()), &intact), 0);
    EXPECT_EQ(FIELD(intact, premiereMiseAJour), "AVANT");

    // An eight-byte item 81 is refused with 160.
    const Bytes tropLong = Tlv(0xEC, Tlv(0x81, {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(LectureActua(tropLong.data(), static_cast<uint16_t>(tropLong.size()), &info), 160);
}

// Object E6. With optionnels, items 82, 83 and 84 come before 85.
Bytes PsIdNat(bool optionnels)
{
    Bytes items = Concat({Tlv(0x80, {0x01, 0x07}), Tlv(0x81, Text("810001234567"))});
    if (optionnels) items = Concat({items, Tlv(0x82, {0xC5}), Tlv(0x83, {0x0A}), Tlv(0x84, {0xFF})});
    return Tlv(0xE6, Concat({items, Tlv(0x85, Text("DR"))}));
}

TEST(CpsRecords, IdentityFileFillsTheNationalPartAndClearsItFirst)
{
    IdentPS ident{};
    // Filling with 'x' shows which bytes the parser clears or writes and which it leaves alone.
    std::memset(&ident, 'x', sizeof ident);
    const Bytes file = PsIdNat(true);
    ASSERT_EQ(LecturePsIdNat(file.data(), static_cast<uint16_t>(file.size()), &ident), 0);
    EXPECT_EQ(FIELD(ident, typeCarte), "01");
    EXPECT_EQ(FIELD(ident, donneeE680), "07");
    // The text "810001234567" of item 81 is split into its first character and the remaining
    // eleven.
    EXPECT_EQ(FIELD(ident, typeIdNational), "8");
    EXPECT_EQ(FIELD(ident, idNational), "10001234567");
    // 0xC5 is 197.
    EXPECT_EQ(FIELD(ident, donneeE682), "97") << "decimal keeps the last digits of 197";
    EXPECT_EQ(FIELD(ident, donneeE683), "0A");
    EXPECT_EQ(FIELD(ident, donneeE684), "FF");
    EXPECT_EQ(FIELD(ident, donneeE685), "DR");
    EXPECT_EQ(ident.donneeE480[0], 'x') << "the name part is not touched";

    IdentPS sans{};
    const Bytes sansOptionnels = PsIdNat(false);
    ASSERT_EQ(LecturePsIdNat(sansOptionnels.data(), static_cast<uint16_t>(sansOptionnels.size()), &sans), 0);
    const char zeros[9] = {};
    // With items 82 to 84 absent, these nine bytes from offset 39 of IdentPS stay zero.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&sans) + 39, zeros, 9), 0);
}

// One row: the case name, the value of item 83, the expected return and the three expected first
// names.
struct CasPrenoms {
    const char* nom;
    Bytes valeur;
    uint16_t resultat;
    std::string attendus[3];
};

class CpsFirstNames : public testing::TestWithParam<CasPrenoms> {};

TEST_P(CpsFirstNames, SplitAtFFIntoThreeBoundedTexts)
{
    const CasPrenoms& cas = GetParam();
    const Bytes file =
        Tlv(0xE4,
            Concat({Tlv(0x80, {0x02}), Tlv(0x81, Text("MARTIN")), Tlv(0x83, cas.valeur), Tlv(0x84, Text("DOCTEUR"))}));
    IdentPS ident{};
    ASSERT_EQ(LectureNomPs(file.data(), static_cast<uint16_t>(file.size()), &ident), cas.resultat);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FIELD(ident, prenoms[i]), cas.attendus[i]) << i;
    EXPECT_EQ(FIELD(ident, nomPatronymique), "MARTIN");
    // Item 84 follows item 83, so it is filled only when item 83 is accepted.
    EXPECT_EQ(FIELD(ident, donneeE484), cas.resultat == 0 ? "DOCTEUR" : "");
}

// 27 bytes fit in one first-name field, while 28 are refused (see PartOf28).
const Bytes k27(27, 'A');
const Bytes k28(28, 'B');

// Traces: in ThirdStopsAtNextFF, the third name ends at the third FF, so D is dropped. In
// LeadingFF, the first name is empty. In PartOf28, the return is 160, and the first name split
// before the failure is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, CpsFirstNames,
    testing::Values(
        CasPrenoms{"ThirdEmpty", {'A', 0xFF, 'B'}, 0, {"A", "B", ""}},
        CasPrenoms{"Three",
                   Concat({Text("JEAN"), {0xFF}, Text("PIERRE"), {0xFF}, Text("MARIE")}),
                   0,
                   {"JEAN", "PIERRE", "MARIE"}},
        CasPrenoms{"LeadingFF", {0xFF, 'B'}, 0, {"", "B", ""}},
        CasPrenoms{"ThirdStopsAtNextFF", Concat({Text("A"), {0xFF, 'B', 0xFF, 'C', 0xFF, 'D'}}), 0, {"A", "B", "C"}},
        CasPrenoms{"PartOf27", Concat({k27, {0xFF}, k27}), 0, {std::string(27, 'A'), std::string(27, 'A'), ""}},
        CasPrenoms{"PartOf28", Concat({Text("A"), {0xFF}, k28}), 160, {"A", "", ""}}),
    [](const testing::TestParamInfo<CasPrenoms>& info) { return std::string(info.param.nom); });

struct CasIdentifiant {
    const char* nom;
    Bytes e881;
    std::string type, suite, cle, identifiant;
};

class CpsExerciseIdentifier : public testing::TestWithParam<CasIdentifiant> {};

TEST_P(CpsExerciseIdentifier, KeepsItsDigitsAndTheTerminatorOfItsField)
{
    const CasIdentifiant& cas = GetParam();
    // Item 82 follows 81 so that an overflow of the item 81 fields into donneeE882 would show.
    const Bytes file = Tlv(0xE8, Concat({Tlv(0x80, {0x01, 0x02}), Tlv(0x81, cas.e881), Tlv(0x82, {0x03, 0x04})}));
    SitExe situation{};
    ASSERT_EQ(LectureSitExeEnr(file.data(), static_cast<uint16_t>(file.size()), &situation), 0);
    EXPECT_EQ(FIELD(situation, typeIdentifiant), cas.type);
    EXPECT_EQ(FIELD(situation, donneeE881), cas.suite);
    EXPECT_EQ(FIELD(situation, identifiantCle), cas.cle);
    EXPECT_EQ(FIELD(situation, identifiant), cas.identifiant);
    EXPECT_EQ(FIELD(situation, donneeE882[0]), "03") << "the next field is not overwritten";
    EXPECT_EQ(FIELD(situation, donneeE882[1]), "04");
}

// In TenBytesWithFiller, bytes 3 and 4 give "003" and "04". The hex digits 1234567890123 45F then
// give key "1" and identifier "23456789012345", with the F filler dropped. Without the F, the 15th
// digit 5 does not fit into 14 places. With nine bytes, 13 digits remain. FF bytes fill nothing,
// so 81 23 gives key "8" and "123". 0x63 is 99, and 4F gives key "4" with an empty identifier.
INSTANTIATE_TEST_SUITE_P(
    Table, CpsExerciseIdentifier,
    testing::Values(
        CasIdentifiant{"TenBytesWithFiller",
                       {3, 4, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x5F},
                       "003",
                       "04",
                       "1",
                       "23456789012345"},
        CasIdentifiant{"TenBytesWithoutFillerKeepFourteenDigits",
                       {3, 4, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x55},
                       "003",
                       "04",
                       "1",
                       "23456789012345"},
        CasIdentifiant{
            "NineBytes", {3, 4, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34}, "003", "04", "1", "2345678901234"},
        CasIdentifiant{"FFBytesSkipped", {0xFF, 0xFF, 0x81, 0x23}, "", "", "8", "123"},
        CasIdentifiant{"TwoBytes", {0x09, 0x63}, "009", "99", "", ""},
        CasIdentifiant{"ThreeBytesFillerOnly", {0x01, 0x02, 0x4F}, "001", "02", "4", ""}),
    [](const testing::TestParamInfo<CasIdentifiant>& info) { return std::string(info.param.nom); });

TEST(CpsRecords, ExerciseSituationFillsEveryField)
{
    // Item 84 comes first, so the items do not have to be in tag order.
    const Bytes file =
        Tlv(0xE8, Concat({Tlv(0x84, {0x07}), Tlv(0x80, {0x05}), Tlv(0x83, Text("AB")),
                          Tlv(0x85, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}), Tlv(0x86, {0x20, 0x24, 0x01, 0x01}),
                          Tlv(0x87, {0x20, 0x30, 0x12, 0x31}), Tlv(0x88, Text("CABINET MEDICAL"))}));
    SitExe situation{};
    ASSERT_EQ(LectureSitExeEnr(file.data(), static_cast<uint16_t>(file.size()), &situation), 0);
    // 0x07 becomes three decimal digits.
    EXPECT_EQ(FIELD(situation, donneeE884), "007");
    EXPECT_EQ(FIELD(situation, donneeE880[0]), "05");
    EXPECT_EQ(FIELD(situation, donneeE880[1]), "") << "one byte only";
    EXPECT_EQ(FIELD(situation, donneeE883), "AB");
    EXPECT_EQ(FIELD(situation, donneeE885Cle), "1");
    // From 12 34 56 78 9A BC, the first digit becomes the key. Only "23456789A" is kept after it,
    // so B and C are dropped.
    EXPECT_EQ(FIELD(situation, donneeE885), "23456789A");
    EXPECT_EQ(FIELD(situation, donneeE886), "20240101");
    EXPECT_EQ(FIELD(situation, donneeE887), "20301231");
    EXPECT_EQ(FIELD(situation, raisonSociale), "CABINET MEDICAL");

    const Bytes sansE880 = Tlv(0xE8, Tlv(0x84, {0x07}));
    // Without item 80 the parse returns 160, and the same holds for an eleven-byte item 81,
    // whereas ten bytes are accepted in the table above.
    EXPECT_EQ(LectureSitExeEnr(sansE880.data(), static_cast<uint16_t>(sansE880.size()), &situation), 160);
    const Bytes e881TropLong = Tlv(0xE8, Concat({Tlv(0x80, {1}), Tlv(0x81, Bytes(11, 0x11))}));
    EXPECT_EQ(LectureSitExeEnr(e881TropLong.data(), static_cast<uint16_t>(e881TropLong.size()), &situation), 160);
}

// One row: the case name, the value of item 81, the expected return and the expected key and
// digits.
struct CasFacturation {
    const char* nom;
    Bytes a081;
    uint16_t resultat;
    std::string cle, suite;
};

class CpsInvoicingSituation : public testing::TestWithParam<CasFacturation> {};

TEST_P(CpsInvoicingSituation, SplitsItsHexDigitsIntoTheirFields)
{
    const CasFacturation& cas = GetParam();
    const Bytes objet = Tlv(0xA0, Concat({Tlv(0x80, {0x0C}), Tlv(0x81, cas.a081), Tlv(0x82, {0x12, 0x34, 0x56}),
                                          Tlv(0x83, {0x01, 0x2B}), Tlv(0x84, {0x9E})}));
    SitFact situation{};
    ASSERT_EQ(LectureSitFactEnr(objet.data(), static_cast<uint16_t>(objet.size()), &situation), cas.resultat);
    // 0x0C = 12 becomes "012".
    EXPECT_EQ(FIELD(situation, donneeA080), "012");
    EXPECT_EQ(FIELD(situation, donneeA081Cle), cas.cle);
    EXPECT_EQ(FIELD(situation, donneeA081), cas.suite);
    if (cas.resultat != 0) return;
    // 12 34 56 is split into "12", "3", "45" and "6".
    EXPECT_EQ(FIELD(situation, donneeA082Debut), "12");
    EXPECT_EQ(FIELD(situation, donneeA082Cle1), "3");
    EXPECT_EQ(FIELD(situation, donneeA082Milieu), "45");
    EXPECT_EQ(FIELD(situation, donneeA082Cle2), "6");
    EXPECT_EQ(FIELD(situation, donneeA083[0]), "01");
    EXPECT_EQ(FIELD(situation, donneeA083[1]), "2B");
    EXPECT_EQ(FIELD(situation, donneeA083[2]), "");
    // 9E is split into its two hex digits.
    EXPECT_EQ(FIELD(situation, donneeA084[0]), "9");
    EXPECT_EQ(FIELD(situation, donneeA084[1]), "E");
}

// 81 23 45 67 89 gives key "8" and "123456789". A single byte gives only the key, an empty value
// fills nothing, and two bytes are refused with 160.
INSTANTIATE_TEST_SUITE_P(
    Table, CpsInvoicingSituation,
    testing::Values(CasFacturation{"FiveBytes", {0x81, 0x23, 0x45, 0x67, 0x89}, 0, "8", "123456789"},
                    CasFacturation{"OneByte", {0x81}, 0, "8", ""}, CasFacturation{"Empty", {}, 0, "", ""},
                    CasFacturation{"TwoBytesRefused", {0x81, 0x23}, 160, "", ""}),
    [](const testing::TestParamInfo<CasFacturation>& info) { return std::string(info.param.nom); });

TEST(CpsRecords, EveryCutOfAFileAnswersZeroOr160WithTerminatedFields)
{
    // A card answer cut anywhere (a partial read) never makes a parser read past it or
    // leave a field without its zero byte.
    const Bytes files[] = {IdCarte({1, 2, 3, 4, 5, 6}), PsIdNat(true),
                           Tlv(0xE4, Concat({Tlv(0x80, {2}), Tlv(0x81, Text("MARTIN")), Tlv(0x83, {'A', 0xFF, 'B'}),
                                             Tlv(0x84, Text("DR"))})),
                           Tlv(0xE8, Concat({Tlv(0x80, {1, 2}), Tlv(0x81, Bytes(10, 0x12)), Tlv(0x88, Text("X"))})),
                           Tlv(0xA0, Concat({Tlv(0x81, {1, 2, 3, 4, 5}), Tlv(0x82, {1, 2, 3}), Tlv(0x84, {9})}))};
    for (const Bytes& file : files) {
        for (size_t cut = 0; cut <= file.size(); ++cut) {
            const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
            // An empty cut passes a null pointer with length zero, so each parser is also run on
            // that case.
            const uint8_t* data = part.empty() ? nullptr : part.data();
            const uint16_t n = static_cast<uint16_t>(part.size());
            InfoCarte info{};
            IdentPS ident{};
            SitExe exe{};
            SitFact fact{};
            uint32_t serie = 0;
            // Every cut is given to all five parsers. Either result is accepted, since a cut can
            // fall inside an item or between two items.
            for (uint16_t r :
                 {LectureIdCarte(data, n, &info, &serie), LecturePsIdNat(data, n, &ident),
                  LectureNomPs(data, n, &ident), LectureSitExeEnr(data, n, &exe), LectureSitFactEnr(data, n, &fact)})
                EXPECT_TRUE(r == 0 || r == 160) << r;
            // Each check looks at one late field of a record, to see that its zero byte is there
            // after every cut.
            EXPECT_NE(FIELD(info, finValidite), "<unterminated>");
            EXPECT_NE(FIELD(ident, donneeE685), "<unterminated>");
            EXPECT_NE(FIELD(exe, identifiant), "<unterminated>");
            EXPECT_NE(FIELD(fact, donneeA081), "<unterminated>");
        }
    }
}

TEST(CpsRecords, AnItemFoundOnlyOutsideItsTemplateIsAbsent)
{
    // E6 82 after the end of E6: an optional item of another object is not taken.
    const Bytes file = Concat({PsIdNat(false), Tlv(0xE7, Tlv(0x82, {0x11}))});
    IdentPS ident{};
    ASSERT_EQ(LecturePsIdNat(file.data(), static_cast<uint16_t>(file.size()), &ident), 0);
    // The only item 82 lies inside E7, so donneeE682 stays empty.
    EXPECT_EQ(FIELD(ident, donneeE682), "");
}

} // namespace

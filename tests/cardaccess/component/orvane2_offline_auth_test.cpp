// V2_AuthentificationOffline against the generation-2 simulator and the test PKI:
// accepted and refused roots by card type, each damaged certificate, a wrong signature
// salt, a missing authentication key, no root keys, and the exact card commands.
#include <gtest/gtest.h>

#include <cctype>

#include "cardaccess/orvane2/orvane2_codes.h"
#include "cardaccess/orvane2/orvane2_operations.h"
#include "tests/cardaccess/component/orvane2_card_fixture.h"

namespace {

// Every test passes these two 8-byte challenges in this order, and the SHA-256 trace expects them
// sent together as the 16 (0x10) data bytes of INTERNAL AUTHENTICATE, kChallenge1 first.
const uint8_t kChallenge1[8] = {'F', 'A', 'K', 'E', '_', 'A', 'L', 'E'};
const uint8_t kChallenge2[8] = {'0', '0', '1', '2', '3', '4', '5', '6'};

// One parameter row: a readable case name that CaseName turns into the test name, the full card
// image text given to StartCard, and the code AuthentificationOfflineV2 must return, where 0 means
// the chain and the signature were accepted.
struct AuthCase {
    const char* name;
    std::string fixture;
    CodeRetourBrimsel expected;
};

// The two base fixtures pass unchanged, and FixtureWith builds the other images from a base
// fixture with the listed settings. Each accepted card type and root pair here (F0 with 2, D2 with
// 3, E1 with 5) has a refused row that swaps in a root from another pair. The last row keeps an
// accepted chain and changes only the signature's PSS salt, so it fails with the authentication
// code and not the certificate code.
std::vector<AuthCase> AuthCases()
{
    using catest::FixtureWith;
    return {
        {"R card, SHA-256, root 4", "orvane2-r.card", 0},
        {"T card, SHA-1, root 1", "orvane2-t.card", 0},
        {"real card, SHA-1, root 2", FixtureWith("orvane2-t.card", {{"card_type", "F0"}, {"pki_root", "2"}}), 0},
        {"test card, SHA-1, root 3", FixtureWith("orvane2-t.card", {{"pki_root", "3"}}), 0},
        {"demo card, SHA-256, root 5", FixtureWith("orvane2-r.card", {{"card_type", "E1"}, {"pki_root", "5"}}), 0},
        {"test card refuses root 4", FixtureWith("orvane2-r.card", {{"card_type", "D2"}, {"pki_root", "4"}}),
         BRIM_ERR_CVC},
        {"real card refuses root 5", FixtureWith("orvane2-r.card", {{"pki_root", "5"}}), BRIM_ERR_CVC},
        {"demo card refuses root 2", FixtureWith("orvane2-t.card", {{"card_type", "E1"}, {"pki_root", "2"}}),
         BRIM_ERR_CVC},
        {"real card refuses root 3", FixtureWith("orvane2-t.card", {{"card_type", "F0"}, {"pki_root", "3"}}),
         BRIM_ERR_CVC},
        {"PSS salt 20", FixtureWith("orvane2-r.card", {{"auth_pss_salt", "20"}}), BRIM_ERR_AUTH_OFFLINE},
    };
}

// Plain fixture for the single-card TEST_F cases below.
class OfflineAuthTest : public Orvane2CardTest {};

class OfflineAuthMatrixTest : public Orvane2CardTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(OfflineAuthMatrixTest, AnswersBySchemeCardTypeAndRoot)
{
    // Only the low byte of StartCard's result must be zero, so the upper byte is not checked.
    ASSERT_EQ(StartCard(GetParam().fixture) & 0xFF, 0);
    EXPECT_EQ(AuthentificationOfflineV2(num_, kChallenge1, kChallenge2), GetParam().expected);
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_';
// for example "PSS salt 20" gives "PSS_salt_20". The cast to unsigned char keeps isalnum defined
// for bytes above 0x7F. Two rows that map to the same name would clash at registration.
std::string CaseName(const ::testing::TestParamInfo<AuthCase>& info)
{
    std::string name;
    for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Roots, OfflineAuthMatrixTest, ::testing::ValuesIn(AuthCases()), CaseName);

// Builds 12 cases: each of the six faults is applied once to the CA certificate and once to the
// card certificate. The three name arrays must stay index-aligned with at least six entries,
// because the loop bound is the literal 6.
std::vector<AuthCase> DamagedCertificates()
{
    std::vector<AuthCase> cases;
    static const char* const kFaults[] = {"sig255", "trailer", "hash", "car", "extratag", "flipped"};
    static const char* const kCaNames[] = {"CA_sig255", "CA_trailer", "CA_hash", "CA_car", "CA_extratag", "CA_flipped"};
    static const char* const kCardNames[] = {"card_sig255", "card_trailer",  "card_hash",
                                             "card_car",    "card_extratag", "card_flipped"};
    for (size_t i = 0; i < 6; ++i) {
        // The negative CA certificates are signed by root 5, which a test card accepts.
        cases.push_back(
            {kCaNames[i],
             catest::FixtureWith("orvane2-r.card", {{"card_type", "D2"},
                                                    {"pki_root", "5"},
                                                    {"ca_cvc_file", std::string("neg-ca-") + kFaults[i] + ".cvc"}}),
             BRIM_ERR_CVC});
        // The card-certificate fault is set on the unchanged R fixture, whose own chain passes in
        // AuthCases.
        cases.push_back(
            {kCardNames[i], catest::FixtureWith("orvane2-r.card", {{"card_cvc_fault", kFaults[i]}}), BRIM_ERR_CVC});
    }
    return cases;
}

class DamagedCertificateTest : public Orvane2CardTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(DamagedCertificateTest, IsRefusedWith134BeforeTheCardSigns)
{
    ASSERT_EQ(StartCard(GetParam().fixture) & 0xFF, 0);
    EXPECT_EQ(AuthentificationOfflineV2(num_, kChallenge1, kChallenge2), GetParam().expected);
    // A refused certificate must stop the sequence before the card is asked to sign.
    EXPECT_EQ(CountIns(0x88), 0u) << "no INTERNAL AUTHENTICATE after a refused certificate";
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedCertificateTest, ::testing::ValuesIn(DamagedCertificates()), CaseName);

TEST_F(OfflineAuthTest, Sha256CardCommandsAndTraces)
{
    ASSERT_EQ(StartCard("orvane2-r.card") & 0xFF, 0);
    ASSERT_EQ(AuthentificationOfflineV2(num_, kChallenge1, kChallenge2), 0);
    // Each certificate is read in two READ BINARY chunks: 0xF8 (248) bytes from offset 0, then the
    // rest from offset 00F8. For example 248 + 0x68 (104) = 352 for the CA and 248 + 0x6A (106) =
    // 354 for the card.
    const std::vector<std::string> expected = {
        "00 CA 02 5A 08",       // logical serial number
        "00 CA DF 48 01",       // card type byte
        "00 A4 02 0C 02 20 03", // CA certificate (the Orvane DF is still selected)
        "00 B0 00 00 F8",
        "00 B0 00 F8 68",       // its 352 bytes
        "00 A4 02 0C 02 20 04", // card certificate, same DF
        "00 B0 00 00 F8",
        "00 B0 00 F8 6A", // its 354 bytes
        "00 22 F3 03",    // restore environment 3 (P3 0 goes out as a case-1 command)
        "00 88 00 00 10 46 41 4B 45 5F 41 4C 45 30 30 31 32 33 34 35 36",
        "00 C0 00 00 00", // the 256-byte signature
    };
    // Exact equality, so any extra, missing or reordered command fails the test.
    EXPECT_EQ(Commands(), expected);
    // The traces are Latin-1 bytes, and the literal is split after \xE9 because a following 'd'
    // would be read as part of the hex escape.
    EXPECT_TRUE(Traced("\tINFO = S\xE9lection du fichier contenant le CVC de l'AC interm\xE9"
                       "diaire dans la carte"));
    EXPECT_TRUE(Traced("\tINFO = Lecture du fichier contenant le CVC de l'AC interm\xE9"
                       "diaire dans la carte"));
    EXPECT_TRUE(Traced("\tINFO = SHA2"));
    EXPECT_TRUE(
        Traced("\tINFO = S\xE9lection du fichier contenant le CVC de la cl\xE9 d'authentification de la carte"));
    EXPECT_TRUE(Traced("\tINFO = Lecture du fichier contenant le CVC de la cl\xE9 d'authentification de la carte"));
    // Also checks that the SHA2 line is fully formatted: INFO level, BRIMSEL source and the reader
    // column for num_.
    const std::vector<std::string> lines = traces_.Lines();
    EXPECT_TRUE(catest::ContainsInOrder(
        lines, {catest::BasicLine("INFO", "BRIMSEL", catest::ReaderColumn(num_, "\tINFO = SHA2"))}));
}

// On the SHA-1 card the signing command differs only in P1, which is 02 instead of 00.
TEST_F(OfflineAuthTest, Sha1CardSignsWithP102)
{
    ASSERT_EQ(StartCard("orvane2-t.card") & 0xFF, 0);
    ASSERT_EQ(AuthentificationOfflineV2(num_, kChallenge1, kChallenge2), 0);
    const std::vector<std::string> commands = Commands();
    // This guard keeps the size() - 2 index valid; the last command is the GET RESPONSE that
    // fetches the signature.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[commands.size() - 2], "00 88 02 00 10 46 41 4B 45 5F 41 4C 45 30 30 31 32 33 34 35 36");
    EXPECT_TRUE(Traced("\tINFO = SHA1"));
    // The SHA-1 card has no "AUTASYM2": the search of the SHA-256 scheme's key is traced.
    EXPECT_TRUE(Traced("ERROR = Fichier AUTASYM2 non trouv\xE9 dans le fichier EF-INFOTECH"));
}

TEST_F(OfflineAuthTest, AMissingAuthenticationKeyEntryGives134)
{
    ASSERT_EQ(StartCard("orvane2-t.card") & 0xFF, 0);
    // Entry points into the simulator's EF-INFOTECH entry. The 8-byte name starts at offset 2, as
    // the offset 2 + 8 + 3 used later shows.
    uint8_t* entry = Entry("AUT-ASYM");
    ASSERT_NE(entry, nullptr);
    entry[2] = 'X'; // the name no longer matches
    EXPECT_EQ(AuthentificationOfflineV2(num_, kChallenge1, kChallenge2), BRIM_ERR_CVC);
    EXPECT_TRUE(Traced("ERROR = Fichier AUT-ASYM non trouv\xE9 dans le fichier EF-INFOTECH"));
    EXPECT_EQ(CountIns(0x88), 0u);
}

// The entry keeps its name, but its first byte now marks it as a file, so key lookup must reject
// it and still give the certificate code.
TEST_F(OfflineAuthTest, AnAuthenticationEntryThatIsNotAKeyGives134)
{
    ASSERT_EQ(StartCard("orvane2-r.card") & 0xFF, 0);
    uint8_t* entry = Entry("AUTASYM2");
    ASSERT_NE(entry, nullptr);
    entry[0] = 0x80; // a file entry
    EXPECT_EQ(AuthentificationOfflineV2(num_, kChallenge1, kChallenge2), BRIM_ERR_CVC);
    EXPECT_EQ(CountIns(0x88), 0u);
}

TEST_F(OfflineAuthTest, WithoutRootKeysTheChainIsUnusable)
{
    // For this scope the settings variable points to a file that holds only an empty [brimsel]
    // section, so no root keys are configured; the traced list "()" is empty.
    testsupport::ScopedEnv noRoots("CORDALIS_SETTINGS", settingsDir_.Write("empty.ini", "[brimsel]\n"));
    ASSERT_EQ(StartCard("orvane2-r.card") & 0xFF, 0);
    EXPECT_EQ(AuthentificationOfflineV2(num_, kChallenge1, kChallenge2), BRIM_ERR_CVC);
    EXPECT_TRUE(Traced("Cles racines inutilisables () : reglage absent"));
    EXPECT_EQ(CountIns(0x88), 0u);
}

// The changed low byte at offset 13 makes the SELECT of the CA certificate fail. Its status comes
// back as BRIM_ERR_ME1ME2, and the card certificate is not attempted.
TEST_F(OfflineAuthTest, AFailedCertificateSelectionIsReturnedWithoutReadingAnotherFile)
{
    ASSERT_EQ(StartCard("orvane2-r.card") & 0xFF, 0);
    uint8_t* entry = Entry("CVC-CA-2");
    ASSERT_NE(entry, nullptr);
    entry[2 + 8 + 3] = 0x7F; // the certificate's file identifier 2003 becomes 207F
    EXPECT_EQ(AuthentificationOfflineV2(num_, kChallenge1, kChallenge2), BRIM_ERR_ME1ME2);
    EXPECT_EQ(CountIns(0xB0), 0u) << "nothing is read when the certificate's file is not selected";
}

} // namespace

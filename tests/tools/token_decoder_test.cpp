// The reference decoder: what it opens, what it refuses (with its one message), and the
// decode-token program.
#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <string>
#include <sys/wait.h>

#include "tests/support/temp_dir.h"
#include "tests/tools/sealer/token_sealer.h"
#include "tests/tools/token_decoder/token_decoder.h"

namespace {

using token_decoder::Decode;
using token_decoder::kInvalidToken;

const std::string kHeader = "<?xml version='1.0' encoding='ISO-8859-1'?><jeton>";
// The insured NIR 1850512345678 and key 33 are the pair that NirKey checks in the NirKeys test.
const std::string kInsured =
    "<infos_assure><typeCarte value='null'/><noSerie value='00001234567890ABCDEF'/><dateFinValidite value='null'/>"
    "<nir value='1850512345678'/><cleNIR value='33'/><codeRegime value='01'/><caisseGestionnaire value='123'/>"
    "<centreGestionnaire value='4567'/><codeGestion value='null'/></infos_assure>";
// Generation 1 with no nomCleMere and a 16-digit certificat meets every full-mode card rule.
const std::string kCardGeneration1 =
    "<infos_carte_orvane><typeMasque value='0D'/><nature value='R'/><typeCarteOrvane value='1'/>"
    "<numApplication value='3F95'/><numEncarteur value='0007'/><noSerieInterne value='01BC1234'/>"
    "<certificat value='0011223344556677'/><modeUseSecure value='1'/></infos_carte_orvane>";

// `name` is inserted as raw XML, so callers can pass entities, or an unescaped apostrophe to break
// the document.
std::string Beneficiary(const std::string& nirAttribute, const std::string& name, const std::string& key)
{
    return "<infos_beneficiaire nirCertifie='" + nirAttribute + "'><nom value='" + name +
           "'/><nomPatronymique value='DUPONT'/><prenom value='JEAN'/><cleNirCertifie value='" + key +
           "'/><dateCertifNIR value='null'/><dateNaissance value='198505120000'/><rang value='1'/>"
           "<qualite value='0'/></infos_beneficiaire>";
}

// Assembles header, insured, the given beneficiary XML, card and closing tag, in that order.
std::string Document(const std::string& beneficiaries, const std::string& card = kCardGeneration1)
{
    return kHeader + kInsured + beneficiaries + card + "</jeton>";
}

// One key pair serves every test in the suite. It is created before the first test and freed after
// the last.
class TokenDecoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { key_ = token_sealer::NewKeyPair(); }
    static void TearDownTestSuite() { EVP_PKEY_free(key_); }

    static std::string Seal(const std::string& document, const token_sealer::Options& options = {})
    {
        return token_sealer::Base64(token_sealer::SealBytes(document, key_, options));
    }

    static EVP_PKEY* key_;
};
EVP_PKEY* TokenDecoderTest::key_ = nullptr;

TEST_F(TokenDecoderTest, OpensAFullTokenAndReadsItsBlocks)
{
    // The first beneficiary has a certified NIR with the correct key 33. The second uses the
    // 'null' marker for both NIR and key, with an &amp; and a Latin-1 entity in its name.
    const std::string document =
        Document(Beneficiary("1850512345678", "D&apos;ARTAGNAN", "33") + Beneficiary("null", "L&amp;C &#xC9;", "null"));
    const token_decoder::Result result = Decode(Seal(document), key_);
    ASSERT_TRUE(result.ok) << result.error;
    // token.xml is the document as inflated, so its entities are still encoded.
    EXPECT_EQ(result.token.xml, document);
    EXPECT_FALSE(result.token.reduced);
    ASSERT_EQ(result.token.Count("infos_beneficiaire"), 2u);
    EXPECT_EQ(*result.token.Find("infos_beneficiaire")->Value("nom"), "D'ARTAGNAN");
    // The byte 0xC9 comes from &#xC9;; a UTF-8 reading would produce two bytes.
    EXPECT_EQ(*result.token.Find("infos_beneficiaire", 1)->Value("nom"), "L&C \xC9"); // Latin-1, not UTF-8
    EXPECT_EQ(*result.token.Find("infos_beneficiaire", 1)->Attribute("nirCertifie"), "null");
    EXPECT_EQ(*result.token.Find("infos_carte_orvane")->Value("certificat"), "0011223344556677");
}

TEST_F(TokenDecoderTest, OpensAReducedToken)
{
    const std::string document = kHeader +
                                 "<infos_carte_orvane><numEncarteur value='0007'/><noSerieInterne value='01BC1234'/>"
                                 "</infos_carte_orvane></jeton>";
    const token_decoder::Result result = Decode(Seal(document), key_);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.token.reduced);
    EXPECT_EQ(*result.token.Find("infos_carte_orvane")->Value("noSerieInterne"), "01BC1234");
}

// Form decoding keeps '+': the token's Base64 arrives with '+' as %2B or as itself.
TEST_F(TokenDecoderTest, ReadsTheOrvaneFieldOfAFormBody)
{
    // Reseals until the Base64 contains a '+', so that both the escaped and the literal '+' forms
    // get tested.
    std::string token;
    do token = Seal(Document(""));
    while (token.find('+') == std::string::npos);
    std::string encoded;
    for (char c : token) encoded += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);

    // The field is tested first with escapes, in the middle with a literal '+', and last with
    // escapes followed by a CRLF that TokenText strips.
    for (const std::string& body : {"Orvane=" + encoded + "&Etat=0&Index=1", "Etat=0&Orvane=" + token + "&Index=1",
                                    "Etat=0&Index=1&Orvane=" + encoded + "\r\n"}) {
        const token_decoder::Result result = Decode(body, key_);
        EXPECT_TRUE(result.ok) << body.substr(0, 40) << ": " << result.error;
    }
    // "x+y%2Bz" decodes to "x+y+z" because a literal '+' stays '+' rather than becoming a space.
    EXPECT_EQ(token_decoder::FormField("a=1&Orvane=x+y%2Bz&b=2", "Orvane"), "x+y+z");
    EXPECT_EQ(token_decoder::FormField("Orvane=ab%2", "Orvane"), std::nullopt);
    EXPECT_EQ(token_decoder::FormField("Etat=1", "Orvane"), std::nullopt);
}

// Every failure from the text to the inflated document gives the one generic message.
TEST_F(TokenDecoderTest, RefusesBrokenEnvelopesWithOneMessage)
{
    const std::string document = Document(Beneficiary("null", "DUPONT", "null"));
    const std::vector<std::uint8_t> good = token_sealer::SealBytes(document, key_);
    const std::size_t last = good.size() - 1;
    struct Case {
        const char* name;
        std::string token;
    };
    // Flips the lowest bit of the byte at `offset` and Base64-encodes the changed envelope.
    auto flipped = [&](std::size_t offset) {
        std::vector<std::uint8_t> bytes = good;
        bytes[offset] ^= 0x01;
        return token_sealer::Base64(bytes);
    };
    auto cut = [&](std::size_t size) {
        return token_sealer::Base64({good.begin(), good.begin() + static_cast<long>(size)});
    };
    token_sealer::Options fifteen, badPadding, raw, gzip, length81;
    fifteen.wrappedKeyLength = 15;
    badPadding.badPadding = true;
    raw.stream = token_sealer::Stream::RawDeflate;
    gzip.stream = token_sealer::Stream::Gzip;
    length81.lengthField = {0x81, 0xFF};
    length81.lengthFieldSize = 2;
    EVP_PKEY* other = token_sealer::NewKeyPair();
    // The offsets follow the layout: two header bytes, a three-byte DER length of 256, the
    // 256-byte key block, then the ciphertext. Offset 4 falls in the length, offset 100 in the key
    // block, and offset 270 in the ciphertext. cut(261) keeps everything but the ciphertext.
    const Case cases[] = {
        {"header byte", flipped(1)},
        {"DER length byte", flipped(4)},
        {"key block", flipped(100)},
        {"ciphertext", flipped(270)},
        {"padding block", flipped(last)},
        {"one byte short", cut(good.size() - 1)},
        {"no ciphertext", cut(261)},
        {"a key of 15 bytes", Seal(document, fifteen)},
        {"bad PKCS#7 padding", Seal(document, badPadding)},
        {"raw deflate", Seal(document, raw)},
        {"gzip", Seal(document, gzip)},
        {"DER length 255", Seal(document, length81)},
        {"another server's key", token_sealer::Base64(token_sealer::SealBytes(document, other))},
        {"not Base64", "!!!!" + token_sealer::Base64(good)},
        {"line breaks", token_sealer::Base64(good).insert(64, "\n")},
        {"empty", ""},
        {"over 7,999 characters", std::string(8000, 'A')},
    };
    // `other` is needed only to seal its case, so it is freed before the cases are decoded.
    EVP_PKEY_free(other);
    for (const Case& c : cases) {
        const token_decoder::Result result = Decode(c.token, key_);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.error, kInvalidToken) << c.name;
    }
    // The unmodified envelope still decodes, so each refusal above comes from its own change.
    EXPECT_TRUE(Decode(token_sealer::Base64(good), key_).ok);
}

TEST_F(TokenDecoderTest, RefusesADocumentPastTheInflateCap)
{
    // The 9000 spaces push the inflated document past the 8192-byte cap, so it is refused with the
    // generic message before any parsing.
    const std::string document = Document(std::string(9000, ' '));
    const token_decoder::Result result = Decode(Seal(document), key_);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, kInvalidToken);
}

TEST(TokenDecoderDocument, RefusesDocumentsTheServerCannotUse)
{
    struct Case {
        const char* name;
        std::string document;
    };
    const std::string ps = "<infos_ps><idPS value='8123'/><typeIdPS value='8'/></infos_ps>";
    // The apostrophe in D'ARTAGNAN closes the value='...' early, so the XML is not well-formed.
    // Removing the first character of the certificat leaves 15 hex digits. The NUL byte is placed
    // between the insured and card blocks.
    const Case cases[] = {
        {"an unescaped apostrophe", Document(Beneficiary("null", "D'ARTAGNAN", "null"))},
        {"a wrong insured key",
         kHeader + std::string(kInsured).replace(kInsured.find("'33'"), 4, "'34'") + kCardGeneration1 + "</jeton>"},
        {"a wrong certified key", Document(Beneficiary("1850512345678", "DUPONT", "32"))},
        {"a key without a certified NIR", Document(Beneficiary("null", "DUPONT", "33"))},
        {"a 15-digit certificate",
         Document("", std::string(kCardGeneration1).replace(kCardGeneration1.find("0011"), 1, ""))},
        {"a mother key on generation 1",
         Document("",
                  std::string(kCardGeneration1).insert(kCardGeneration1.find("<modeUse"), "<nomCleMere value='K'/>"))},
        {"another root", "<?xml version='1.0' encoding='ISO-8859-1'?><token/>"},
        {"a UTF-8 declaration",
         "<?xml version='1.0' encoding='UTF-8'?><jeton>" + kInsured + kCardGeneration1 + "</jeton>"},
        {"an unknown block", Document("<infos_autres/>")},
        {"infos_ps without infos_activite", kHeader + ps + kInsured + kCardGeneration1 + "</jeton>"},
        {"no card block", kHeader + kInsured + "</jeton>"},
        {"a NUL byte", Document(std::string(1, '\0'))},
    };
    for (const Case& c : cases) {
        token_decoder::Token token;
        std::string why;
        EXPECT_FALSE(token_decoder::ParseDocument(c.document, token, why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

// "2850199123456" is a plain NIR. "185052A123456" and "285052B123456" go through the 2A/2B
// substitution. "18505123456" has 11 characters. In "18505X2345678" position 6 is '2', so no
// substitution happens and the 'X' fails IsDigits.
TEST(TokenDecoderDocument, NirKeys)
{
    const struct {
        const char* nir;
        const char* key;
    } cases[] = {
        {"1850512345678", "33"}, {"2850199123456", "87"}, {"1850512345614", "97"}, {"185052A123456", "33"},
        {"285052B123456", "10"}, {"18505123456", ""},     {"18505X2345678", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(token_decoder::NirKey(c.nir), c.key) << c.nir;
}

// decode-token: the document on standard output and 0, or one line on standard error.
TEST_F(TokenDecoderTest, ProgramWritesTheDocumentOrOneMessage)
{
    // The key is written as an unencrypted PEM file so the program can load it with --key.
    testsupport::TempDir dir;
    const std::string keyPath = dir.File("private.pem");
    FILE* file = std::fopen(keyPath.c_str(), "w");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(PEM_write_PrivateKey(file, key_, nullptr, nullptr, 0, nullptr, nullptr), 1);
    std::fclose(file);
    const std::string document = Document(Beneficiary("null", "DUPONT", "null"));
    const std::string good = dir.Write("good.txt", "Etat=0&Orvane=" + Seal(document) + "&Index=0");
    const std::string bad = dir.Write("bad.txt", "AAAA");
    // The Orvane field in this body is a valid token, yet the test expects the program to refuse
    // the body, which is padded with 70,000 characters in Etat.
    const std::string huge = dir.Write("huge.txt", "Orvane=" + Seal(document) + "&Etat=" + std::string(70000, '0'));

    // Runs the program named by DECODE_TOKEN_PROGRAM with the file on standard input and standard
    // error sent to err.txt. It collects standard output and returns pclose's wait status through
    // `status`.
    auto run = [&](const std::string& input, int* status) {
        const std::string command =
            std::string(DECODE_TOKEN_PROGRAM) + " --key " + keyPath + " < " + input + " 2>" + dir.File("err.txt");
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        *status = pipe ? pclose(pipe) : -1;
        return out;
    };
    int status = 0;
    // On success, standard output carries the inflated document followed by one newline, and the
    // program exits with 0.
    EXPECT_EQ(run(good, &status), document + "\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testsupport::ReadFile(dir.File("err.txt")), "");
    EXPECT_EQ(run(bad, &status), "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(testsupport::ReadFile(dir.File("err.txt")), "decode-token: invalid token\n");
    EXPECT_EQ(run(huge, &status), "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

} // namespace

// The token envelope, opened with the reference decoder as the web application's
// server opens it: under a key pair of the test's own, and once under the built-in key
// with the build's development private key.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "cardservice/token/token_document.h"
#include "cardservice/token/token_envelope.h"
#include "tests/cardservice/token/forwarded_lines.h"
#include "tests/cardservice/token/token_input_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/token_decoder/token_decoder.h"

namespace {

std::vector<std::uint8_t> EnvelopeBytes(const std::string& token)
{
    const auto bytes = token_decoder::Base64Decode(token);
    EXPECT_TRUE(bytes.has_value()) << token.substr(0, 80);
    return bytes.value_or(std::vector<std::uint8_t>{});
}

std::size_t ZlibSize(const std::string& text)
{
    std::vector<Bytef> out(compressBound(text.size()));
    uLongf length = out.size();
    compress(out.data(), &length, reinterpret_cast<const Bytef*>(text.data()), text.size());
    return length;
}

// Bytes 1 to 255 in a fixed random order: a text that zlib cannot shrink.
std::string Incompressible(std::size_t size)
{
    std::mt19937 random(20261222);
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(1 + random() % 255);
    return text;
}

// A key pair of the test's own, handed to the envelope the way the library hands its
// built-in key, so that every build opens its tokens whatever key it was given.
struct TestKey {
    TestKey() : pair(EVP_RSA_gen(2048))
    {
        BIGNUM* n = nullptr;
        BIGNUM* e = nullptr;
        EVP_PKEY_get_bn_param(pair.get(), "n", &n);
        EVP_PKEY_get_bn_param(pair.get(), "e", &e);
        modulus.resize(static_cast<std::size_t>(BN_num_bytes(n)));
        exponent.resize(static_cast<std::size_t>(BN_num_bytes(e)));
        BN_bn2bin(n, modulus.data());
        BN_bn2bin(e, exponent.data());
        BN_free(n);
        BN_free(e);
    }
    CleRsaPublique Public() const { return {modulus.data(), modulus.size(), exponent.data(), exponent.size()}; }

    token_decoder::PrivateKey pair;
    std::vector<std::uint8_t> modulus;
    std::vector<std::uint8_t> exponent;
};

class TokenEnvelopeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { key_ = new TestKey; }
    static void TearDownTestSuite() { delete key_; }

    static std::string Seal(const std::string& document, LibKarvoErrorCode expected = 0)
    {
        std::vector<char> document8000(kTailleJeton, '\0');
        std::copy(document.begin(), document.end(), document8000.begin());
        std::vector<char> out(kTailleJeton, 'Z');
        out.back() = '\0';
        EXPECT_EQ(ScellerJeton(nullptr, document8000.data(), out.data(), out.size(), key_->Public()), expected);
        return out.data();
    }
    static token_decoder::Result Open(const std::string& token)
    {
        return token_decoder::Decode(token, key_->pair.get());
    }

    static TestKey* key_;
};
TestKey* TokenEnvelopeTest::key_ = nullptr;

TEST_F(TokenEnvelopeTest, TheServerOpensTheTokenToTheDocument)
{
    std::vector<char> document(kTailleJeton);
    ASSERT_EQ(GenererJeton(nullptr, ExampleGeneration2(), document.data()), 0);
    const std::string token = Seal(document.data());
    EXPECT_EQ(token.find_first_of("\r\n"), std::string::npos);
    const std::vector<std::uint8_t> envelope = EnvelopeBytes(token);
    ASSERT_GE(envelope.size(), 277u);
    EXPECT_EQ(std::vector<std::uint8_t>(envelope.begin(), envelope.begin() + 5),
              (std::vector<std::uint8_t>{0x01, 0x10, 0x82, 0x01, 0x00}));
    EXPECT_EQ((envelope.size() - 261) % 16, 0u);

    const token_decoder::Result result = Open(token);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.token.xml, std::string(document.data()));
    // The same token posted in the service's form.
    EXPECT_TRUE(Open("Orvane=" + token + "&Etat=0&Index=0").ok);
}

TEST_F(TokenEnvelopeTest, TheReducedTokenOpensToo)
{
    std::vector<char> document(kTailleJeton);
    ASSERT_EQ(GenererJetonReduit(nullptr, ExampleGeneration2(), document.data()), 0);
    const token_decoder::Result result = Open(Seal(document.data()));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.token.reduced);
}

// A 32-byte zlib stream takes one whole block of padding: 48 encrypted bytes, a
// 309-byte envelope, 412 Base64 characters.
TEST_F(TokenEnvelopeTest, AnAlignedStreamGetsAWholePaddingBlock)
{
    std::string document;
    for (std::size_t n = 1; n < 64 && document.empty(); ++n)
        if (ZlibSize(Incompressible(n)) == 32) document = Incompressible(n);
    ASSERT_FALSE(document.empty());
    const std::string token = Seal(document);
    EXPECT_EQ(token.size(), 412u);
    EXPECT_EQ(EnvelopeBytes(token).size(), 309u);
}

TEST_F(TokenEnvelopeTest, TwoTokensOfOneDocumentDifferAfterTheHeader)
{
    const std::string first = Seal(testsupport::ReadFile(std::string(TOKEN_GOLDEN_DIR) + "/reduced.xml"));
    const std::string second = Seal(testsupport::ReadFile(std::string(TOKEN_GOLDEN_DIR) + "/reduced.xml"));
    const std::vector<std::uint8_t> a = EnvelopeBytes(first);
    const std::vector<std::uint8_t> b = EnvelopeBytes(second);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 5, b.begin()));
    EXPECT_FALSE(std::equal(a.begin() + 5, a.begin() + 261, b.begin() + 5)) << "a fresh key and fresh RSA padding";
    EXPECT_FALSE(std::equal(a.begin() + 261, a.end(), b.begin() + 261)) << "a fresh AES key";
}

// The token must fit its 8,000-byte output: a compressed stream of 5,727 bytes is the
// largest that does (a 5,989-byte envelope, 7,988 characters); one byte more is refused with 265 and leaves
// the output as it was.
TEST_F(TokenEnvelopeTest, ATokenPastItsOutputIsRefused)
{
    std::string fits, tooLarge;
    for (std::size_t n = 5600; n < 5800 && (fits.empty() || tooLarge.empty()); ++n) {
        const std::size_t size = ZlibSize(Incompressible(n));
        if (size == 5727) fits = Incompressible(n);
        if (size == 5728) tooLarge = Incompressible(n);
    }
    ASSERT_FALSE(fits.empty());
    ASSERT_FALSE(tooLarge.empty());
    EXPECT_EQ(Seal(fits).size(), 7988u);

    std::vector<char> document(kTailleJeton, '\0');
    std::copy(tooLarge.begin(), tooLarge.end(), document.begin());
    std::vector<char> out(kTailleJeton, '\0');
    std::copy_n("previous token", 14, out.begin());
    EXPECT_EQ(ScellerJeton(nullptr, document.data(), out.data(), out.size(), key_->Public()), 265);
    EXPECT_STREQ(out.data(), "previous token");

    // The whole 7,999 characters of incompressible text, and a document with no end.
    const std::string largest = Incompressible(7999);
    std::copy(largest.begin(), largest.end(), document.begin());
    EXPECT_EQ(ScellerJeton(nullptr, document.data(), out.data(), out.size(), key_->Public()), 265);
    std::fill(document.begin(), document.end(), 'A');
    EXPECT_EQ(ScellerJeton(nullptr, document.data(), out.data(), out.size(), key_->Public()), 265);
    EXPECT_STREQ(out.data(), "previous token");
    // A small output: 392 characters and the terminator need 393 bytes.
    EXPECT_EQ(ScellerJeton(nullptr, "<jeton/>", out.data(), 392, key_->Public()), 265);
    EXPECT_STREQ(out.data(), "previous token");
    EXPECT_EQ(ScellerJeton(nullptr, "<jeton/>", out.data(), 393, key_->Public()), 0);
    EXPECT_EQ(std::string(out.data()).size(), 392u);
}

TEST_F(TokenEnvelopeTest, WritesNoTraceLineOnSuccess)
{
    const auto context = RecordingContext();
    std::vector<char> out(kTailleJeton);
    EXPECT_EQ(ScellerJeton(context.get(), "<jeton/>", out.data(), out.size(), key_->Public()), 0);
    EXPECT_TRUE(ForwardedLines().empty());
}

// A key that cannot wrap into the 256-byte block: result 2 with its exit line, and the
// output as it was.
TEST_F(TokenEnvelopeTest, AFailedKeyWrapAnswers2)
{
    EVP_PKEY* small = EVP_RSA_gen(1024);
    BIGNUM* n = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(small, "n", &n), 1);
    std::vector<std::uint8_t> modulus1024(static_cast<std::size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, modulus1024.data());
    BN_free(n);
    EVP_PKEY_free(small);
    const std::vector<std::uint8_t> zero(257, 0x00);
    const std::uint8_t exponent[] = {0x01, 0x00, 0x01};
    const CleRsaPublique keys[] = {
        {modulus1024.data(), modulus1024.size(), exponent, sizeof exponent},
        {zero.data(), zero.size(), exponent, sizeof exponent},
    };
    for (const CleRsaPublique& key : keys) {
        const auto context = RecordingContext();
        std::vector<char> out(kTailleJeton, '\0');
        std::copy_n("previous token", 14, out.begin());
        EXPECT_EQ(ScellerJeton(context.get(), "<jeton/>", out.data(), out.size(), key), 2);
        EXPECT_STREQ(out.data(), "previous token");
        EXPECT_EQ(ForwardedLines(), (std::vector<ForwardedLine>{{700, "LIBKARVO", "<== CompresserJeton (0002)"}}));
    }
}

// The built-in key is the build's: its development private key opens the library's tokens.
TEST(TokenEnvelope, TheBuiltInKeyIsTheBuildsKey)
{
    if (std::string(TOKEN_PRIVATE_KEY).empty())
        GTEST_SKIP() << "built with a server key of CORDALIS_TOKEN_PUBLIC_KEY: its private key is not here";
    const token_decoder::PrivateKey key = token_decoder::LoadPrivateKey(TOKEN_PRIVATE_KEY);
    ASSERT_TRUE(key) << TOKEN_PRIVATE_KEY;
    EXPECT_EQ(CleServeurIntegree().tailleModule, 257u);
    EXPECT_EQ(CleServeurIntegree().module[0], 0x00);
    const std::string document = testsupport::ReadFile(std::string(TOKEN_GOLDEN_DIR) + "/generation2_cps.xml");
    std::vector<char> document8000(kTailleJeton, '\0');
    std::copy(document.begin(), document.end(), document8000.begin());
    std::vector<char> out(kTailleJeton);
    ASSERT_EQ(CompresserJeton(nullptr, document8000.data(), out.data(), out.size()), 0);
    const token_decoder::Result result = token_decoder::Decode(out.data(), key.get());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.token.xml, document);
}

TEST(TokenEnvelope, DerLengths)
{
    const struct {
        std::uint32_t length;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x80}},
        {255, {0x81, 0xFF}},
        {256, {0x82, 0x01, 0x00}},
        {65535, {0x82, 0xFF, 0xFF}},
        {65536, {0x83, 0x01, 0x00, 0x00}},
        {0x01000000, {0x84, 0x01, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        std::uint8_t out[5] = {};
        const std::size_t written = EcrireLongueurDer(c.length, out);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + written), c.bytes) << c.length;
    }
}

} // namespace

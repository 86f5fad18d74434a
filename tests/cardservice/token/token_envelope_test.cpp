// The token envelope, opened with the reference decoder and the build's development
// private key, as the web application's server opens it.
#include <gtest/gtest.h>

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

std::string Seal(const std::string& document, LibKarvoErrorCode expected = 0)
{
    std::vector<char> document8000(kTailleJeton, '\0');
    std::copy(document.begin(), document.end(), document8000.begin());
    std::vector<char> out(kTailleJeton, 'Z');
    out.back() = '\0';
    EXPECT_EQ(CompresserJeton(nullptr, document8000.data(), out.data(), out.size()), expected);
    return out.data();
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

class TokenEnvelopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string(TOKEN_PRIVATE_KEY).empty())
            GTEST_SKIP() << "built with a server key of CORDALIS_TOKEN_PUBLIC_KEY: no private key to open tokens";
        key_ = token_decoder::LoadPrivateKey(TOKEN_PRIVATE_KEY);
        ASSERT_TRUE(key_) << TOKEN_PRIVATE_KEY;
    }
    token_decoder::PrivateKey key_;
};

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

    const token_decoder::Result result = token_decoder::Decode(token, key_.get());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.token.xml, std::string(document.data()));
    // The same token posted in the service's form.
    EXPECT_TRUE(token_decoder::Decode("Orvane=" + token + "&Etat=0&Index=0", key_.get()).ok);
}

TEST_F(TokenEnvelopeTest, TheReducedTokenOpensToo)
{
    std::vector<char> document(kTailleJeton);
    ASSERT_EQ(GenererJetonReduit(nullptr, ExampleGeneration2(), document.data()), 0);
    const token_decoder::Result result = token_decoder::Decode(Seal(document.data()), key_.get());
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
    EXPECT_EQ(CompresserJeton(nullptr, document.data(), out.data(), out.size()), 265);
    EXPECT_STREQ(out.data(), "previous token");

    // The whole 7,999 characters of incompressible text, and a document with no end.
    const std::string largest = Incompressible(7999);
    std::copy(largest.begin(), largest.end(), document.begin());
    EXPECT_EQ(CompresserJeton(nullptr, document.data(), out.data(), out.size()), 265);
    std::fill(document.begin(), document.end(), 'A');
    EXPECT_EQ(CompresserJeton(nullptr, document.data(), out.data(), out.size()), 265);
    EXPECT_STREQ(out.data(), "previous token");
    // A small output: 392 characters and the terminator need 393 bytes.
    EXPECT_EQ(CompresserJeton(nullptr, "<jeton/>", out.data(), 392), 265);
    EXPECT_STREQ(out.data(), "previous token");
    EXPECT_EQ(CompresserJeton(nullptr, "<jeton/>", out.data(), 393), 0);
    EXPECT_EQ(std::string(out.data()).size(), 392u);
}

TEST_F(TokenEnvelopeTest, WritesNoTraceLineOnSuccess)
{
    const auto context = RecordingContext();
    std::vector<char> out(kTailleJeton);
    EXPECT_EQ(CompresserJeton(context.get(), "<jeton/>", out.data(), out.size()), 0);
    EXPECT_TRUE(ForwardedLines().empty());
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

// The offline authentication chain of the generation-2 cards, checked the way a
// verifier does it, with OpenSSL called directly: the root opens the CA certificate,
// the CA key opens the card certificate, the card key verifies the card's signature.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/sim/card_models.h"
#include "tests/sim/pki/crypto.h"
#include "tests/sim/pki/test_pki.h"
#include "tests/sim/sim_test_support.h"

using sim::Bytes;
using simtest::Cat;

namespace {

// A root as listed in the roots file: its 8-byte CAR and the public key rebuilt from modulus and
// exponent.
struct Root {
    Bytes car;
    sim::EvpKey key;
};

// Reads each non-empty line not starting with '#' as CAR, modulus and exponent in hex, in file
// order, so roots[i] is root i + 1. A file that cannot be opened yields an empty list.
std::vector<Root> LoadRoots()
{
    std::ifstream in(sim::PkiFile(sim::kRootsFile));
    std::vector<Root> roots;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string car, modulus, exponent;
        fields >> car >> modulus >> exponent;
        roots.push_back({sim::Hex(car), sim::RsaPublicKey(sim::Hex(modulus), sim::Hex(exponent))});
    }
    return roots;
}

// Computes block^e mod n as raw RSA encryption without padding, which recovers the block an issuer
// produced with its private key. The 512-byte buffer is cut to the length OpenSSL reports; on any
// failure the result is empty, which callers reject as a wrong size.
Bytes PublicOperation(const sim::EvpKey& key, const Bytes& block)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr);
    Bytes out(512);
    std::size_t length = out.size();
    const bool ok = ctx && EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
                    EVP_PKEY_encrypt(ctx, out.data(), &length, block.data(), block.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    out.resize(ok ? length : 0);
    return out;
}

// Values of the three items of a certificate file; an item absent from the file stays empty.
struct Cvc {
    Bytes signature, remainder, car;
};

// Reads a BER length at `at` and moves past it: the short form is the byte itself, the long form
// 8n takes n big-endian bytes, so 82 01 5A gives 346. Past the end it returns 0, and a long form
// cut short returns what it read.
std::size_t BerLength(const Bytes& b, std::size_t& at)
{
    if (at >= b.size()) return 0;
    const std::uint8_t first = b[at++];
    if (first < 0x80) return first;
    std::size_t length = 0;
    for (int i = 0; i < (first & 0x7F) && at < b.size(); ++i) length = length << 8 | b[at++];
    return length;
}

// 7F 21 holding only 5F 37, 5F 38 and 42.
std::optional<Cvc> ParseCvc(const Bytes& file)
{
    if (file.size() < 3 || file[0] != 0x7F || file[1] != 0x21) return std::nullopt;
    std::size_t at = 2;
    // `end` closes the 7F 21 value; any bytes after it are ignored.
    const std::size_t end = BerLength(file, at) + at;
    if (end > file.size()) return std::nullopt;
    Cvc cvc;
    while (at < end) {
        std::uint16_t tag = file[at++];
        // Tags are one byte except those starting with 5F, which take a second byte; any tag
        // besides the three listed, such as the 5F 20 of the extratag fault, rejects the file, and
        // a repeated item overwrites the earlier one.
        if (tag == 0x5F && at < end) tag = static_cast<std::uint16_t>(0x5F00 | file[at++]);
        const std::size_t length = BerLength(file, at);
        // An item running past the outer length fails the parse instead of being cut.
        if (at + length > end) return std::nullopt;
        const Bytes value(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + length));
        at += length;
        if (tag == 0x5F37)
            cvc.signature = value;
        else if (tag == 0x5F38)
            cvc.remainder = value;
        else if (tag == 0x42)
            cvc.car = value;
        else
            return std::nullopt;
    }
    return cvc;
}

// The certificate content when the file opens under the issuer key, else nullopt.
std::optional<Bytes> OpenCvc(const Bytes& file, const sim::EvpKey& issuer, std::size_t hashLength)
{
    const auto cvc = ParseCvc(file);
    // A 255-byte signature from the sig255 fault is refused here, before any RSA work.
    if (!cvc || cvc->signature.size() != 256 || cvc->car.size() != 8) return std::nullopt;
    const Bytes block = PublicOperation(issuer, cvc->signature);
    // Checks header 6A and trailer BC; the trailer fault fails here, and a flipped signature byte
    // scrambles the whole recovered block, so it usually fails here too.
    if (block.size() != 256 || block[0] != 0x6A || block[255] != 0xBC) return std::nullopt;
    // Rebuilds the content from the head, block bytes 1 up to 255 - hashLength (222 bytes for
    // SHA-256), followed by the remainder item.
    Bytes content(block.begin() + 1, block.end() - 1 - static_cast<long>(hashLength));
    content.insert(content.end(), cvc->remainder.begin(), cvc->remainder.end());
    const Bytes hash = hashLength == 20 ? sim::Sha1(content) : sim::Sha256(content);
    // The hash lies just before the trailer; the hash fault fails at this comparison.
    if (!std::equal(hash.begin(), hash.end(), block.end() - 1 - static_cast<long>(hashLength))) return std::nullopt;
    // The CAR inside the signed content must equal item 42; the car fault signed a content with
    // one changed CAR byte, so it fails here.
    if (!std::equal(cvc->car.begin(), cvc->car.end(), content.begin() + 1)) return std::nullopt;
    return content;
}

// Takes the public key a content certifies: 28 bytes precede the identifier, which is 7 bytes for
// CA type C0 and 9 otherwise, so a CA modulus spans bytes 35-290. The exponent is the last three
// bytes, dropping the leading 00 of 00 01 00 01.
sim::EvpKey KeyOfContent(const Bytes& content)
{
    const std::size_t oidLength = content[0] == 0xC0 ? 7 : 9;
    const std::size_t modulusAt = 28 + oidLength;
    return sim::RsaPublicKey(Bytes(content.begin() + static_cast<long>(modulusAt), content.end() - 4),
                             Bytes(content.end() - 3, content.end()));
}

const Bytes kOrvaneName{0xD2, 0x50, 0x00, 0x00, 0x02, 'O', 'R', 'V', 'A', 'N', 'E'};

// Selects the EF by file identifier with P2 04 for its control parameters, expects 61 0D and
// fetches those 13 bytes with GET RESPONSE. It takes the file size from bytes 4-5 of that answer
// and reads the file by READ BINARY with the offset in P1-P2, at most 248 bytes per command. An
// answer of the wrong length gives an empty result.
Bytes ReadEf(sim::CardSimulator& card, std::uint16_t fid)
{
    EXPECT_EQ(card.Transmit(
                  {0x00, 0xA4, 0x02, 0x04, 0x02, static_cast<std::uint8_t>(fid >> 8), static_cast<std::uint8_t>(fid)}),
              (Bytes{0x61, 0x0D}));
    const auto fcp = card.Transmit({0x00, 0xC0, 0x00, 0x00, 0x0D});
    if (!fcp || fcp->size() != 15) return {};
    const std::size_t size = static_cast<std::size_t>((*fcp)[4] << 8 | (*fcp)[5]);
    Bytes content;
    while (content.size() < size) {
        const std::size_t chunk = std::min<std::size_t>(248, size - content.size());
        const auto answer =
            card.Transmit({0x00, 0xB0, static_cast<std::uint8_t>(content.size() >> 8),
                           static_cast<std::uint8_t>(content.size()), static_cast<std::uint8_t>(chunk)});
        // Each answer is data plus a two-byte status word, which is dropped without being checked.
        if (!answer || answer->size() != chunk + 2) return {};
        content.insert(content.end(), answer->begin(), answer->end() - 2);
    }
    return content;
}

// The card's signature of ch1 || ch2 through MSE restore, INTERNAL AUTHENTICATE and GET RESPONSE.
Bytes CardSignature(sim::CardSimulator& card, std::uint8_t p1, const Bytes& challenges)
{
    EXPECT_EQ(card.Transmit({0x00, 0x22, 0xF3, 0x03, 0x00}), (Bytes{0x90, 0x00}));
    // Expects 61 00, meaning the 256-byte signature waits for GET RESPONSE with Le 00, so the
    // answer must be 256 data bytes plus 90 00.
    EXPECT_EQ(card.Transmit(Cat({0x00, 0x88, p1, 0x00, 0x10}, challenges)), (Bytes{0x61, 0x00}));
    const auto answer = card.Transmit({0x00, 0xC0, 0x00, 0x00, 0x00});
    if (!answer || answer->size() != 258) return {};
    EXPECT_EQ(Bytes(answer->end() - 2, answer->end()), (Bytes{0x90, 0x00}));
    return Bytes(answer->begin(), answer->end() - 2);
}

// Verifies RSA-PSS with SHA-256 over the digest of the challenges, with the salt length passed in;
// CardFaultsFail relies on a salt-20 signature being refused at 32 and accepted at 20.
bool VerifyPss(const sim::EvpKey& key, const Bytes& challenges, const Bytes& signature, int salt)
{
    const Bytes digest = sim::Sha256(challenges);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr);
    const bool ok =
        ctx && EVP_PKEY_verify_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) == 1 &&
        EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1 && EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, salt) == 1 &&
        EVP_PKEY_verify(ctx, signature.data(), signature.size(), digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

// Contents recovered from the card's CA and card certificates; either stays empty when its step
// fails.
struct Chain {
    Bytes caContent, cardContent;
};

// Opens the card's two certificates: the CA one under the root its CAR names, the
// card one under the CA key. Empty contents when a step fails.
Chain OpenChain(sim::CardSimulator& card, const std::vector<Root>& roots, std::size_t hashLength)
{
    // Selects the application by its 11-byte name before reading EF 2003, the CA certificate, and
    // EF 2004, the card certificate.
    EXPECT_EQ(card.Transmit(Cat({0x00, 0xA4, 0x04, 0x0C, 0x0B}, kOrvaneName)), (Bytes{0x90, 0x00}));
    Chain chain;
    const Bytes caFile = ReadEf(card, 0x2003);
    const auto ca = ParseCvc(caFile);
    if (!ca) return chain;
    // The root is picked by the CAR in item 42; a matching root whose key fails leaves the content
    // empty, and a later matching root overwrites an earlier result.
    for (const Root& root : roots)
        if (root.car == ca->car) chain.caContent = OpenCvc(caFile, root.key, hashLength).value_or(Bytes{});
    if (chain.caContent.empty()) return chain;
    // The card certificate opens under the CA key taken from the opened CA content, not under a
    // root.
    chain.cardContent = OpenCvc(ReadEf(card, 0x2004), KeyOfContent(chain.caContent), hashLength).value_or(Bytes{});
    return chain;
}

} // namespace

// Roots 1 to 5 appear in order with 2048-bit keys, as GenerateTestPki writes them.
TEST(OfflineAuthentication, RootsFileHoldsFiveRoots)
{
    const auto roots = LoadRoots();
    ASSERT_EQ(roots.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(roots[static_cast<std::size_t>(i)].car, sim::RootCar(i + 1));
        EXPECT_EQ(EVP_PKEY_get_bits(roots[static_cast<std::size_t>(i)].key.get()), 2048);
    }
}

// SHA-256 scheme: RSA-PSS signature, salt 32, over SHA-256(ch1 || ch2).
TEST(OfflineAuthentication, Sha256CardRoundTrip)
{
    const auto roots = LoadRoots();
    auto card = sim::LoadCard(std::string(CARDSIM_FIXTURE_DIR) + "/orvane2-r.card");
    card->PowerOn();
    const Chain chain = OpenChain(*card, roots, 32);
    // 295 and 297 are the CA and card content sizes: 28 fixed bytes, a 7- or 9-byte identifier,
    // 256 modulus bytes and 4 exponent bytes.
    ASSERT_EQ(chain.caContent.size(), 295u);
    ASSERT_EQ(chain.cardContent.size(), 297u);
    EXPECT_EQ(Bytes(chain.caContent.begin() + 1, chain.caContent.begin() + 9), sim::RootCar(4));
    EXPECT_EQ(Bytes(chain.caContent.begin() + 13, chain.caContent.begin() + 21),
              sim::CaHolderReference(sim::CvcScheme::Sha256));
    EXPECT_EQ(Bytes(chain.cardContent.begin() + 13, chain.cardContent.begin() + 21),
              sim::Hex("10 20 30 40 50 60 70 80"));
    EXPECT_EQ(chain.cardContent[0], 0xC4);

    const Bytes challenges = sim::Hex("01 23 45 67 89 AB CD EF FE DC BA 98 76 54 32 10");
    const Bytes signature = CardSignature(*card, 0x00, challenges);
    ASSERT_EQ(signature.size(), 256u);
    const sim::EvpKey cardKey = KeyOfContent(chain.cardContent);
    EXPECT_TRUE(VerifyPss(cardKey, challenges, signature, 32));
    // Swapping the two 8-byte challenges changes the digest, so the signature ties them to their
    // order.
    Bytes swapped(challenges.begin() + 8, challenges.end());
    swapped.insert(swapped.end(), challenges.begin(), challenges.begin() + 8);
    EXPECT_FALSE(VerifyPss(cardKey, swapped, signature, 32)) << "the challenges are signed in order";
}

// SHA-1 scheme: a PKCS #1 type-1 block 00 01 FF .. FF 00 ch1 ch2 under the card key.
TEST(OfflineAuthentication, Sha1CardRoundTrip)
{
    const auto roots = LoadRoots();
    auto card = sim::LoadCard(std::string(CARDSIM_FIXTURE_DIR) + "/orvane2-t.card");
    card->PowerOn();
    const Chain chain = OpenChain(*card, roots, 20);
    ASSERT_EQ(chain.cardContent.size(), 297u);
    EXPECT_EQ(Bytes(chain.caContent.begin() + 1, chain.caContent.begin() + 9), sim::RootCar(1));

    const Bytes challenges = sim::Hex("11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00");
    // P1 02 here against 00 in the SHA-256 test; the public operation exposes the padded block so
    // it can be compared byte for byte.
    const Bytes block = PublicOperation(KeyOfContent(chain.cardContent), CardSignature(*card, 0x02, challenges));
    ASSERT_EQ(block.size(), 256u);
    Bytes expected{0x00, 0x01};
    // 2 + 237 + 1 + 16 = 256 bytes.
    expected.insert(expected.end(), 256 - 3 - 16, 0xFF);
    expected.push_back(0x00);
    expected.insert(expected.end(), challenges.begin(), challenges.end());
    EXPECT_EQ(block, expected);
}

// Every negative CA certificate exists and fails to open under its root, while the
// sound one under the same root opens.
TEST(OfflineAuthentication, NegativeCertificatesFail)
{
    const auto roots = LoadRoots();
    const auto read = [](const std::string& name) {
        std::ifstream in(sim::PkiFile(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const Bytes sound = read(sim::CaCvcFile(5));
    ASSERT_EQ(sound.size(), 352u);
    // roots[4] is root 5, a SHA-256 root whose CA file is 352 bytes; root 1 is SHA-1, so its
    // 61-byte remainder gives items of 261 + 64 + 10 and a 340-byte file.
    EXPECT_TRUE(OpenCvc(sound, roots[4].key, 32));
    EXPECT_FALSE(OpenCvc(sound, roots[3].key, 32)) << "root 4 does not open root 5's certificate";
    EXPECT_EQ(read(sim::CaCvcFile(1)).size(), 340u);
    // Each negative file is built from the same content and root-5 key as the sound one, so only
    // its fault differs.
    for (const char* fault : {"sig255", "trailer", "hash", "car", "extratag", "flipped"}) {
        const Bytes file = read(sim::NegativeCaCvcFile(fault));
        ASSERT_FALSE(file.empty()) << fault;
        EXPECT_FALSE(OpenCvc(file, roots[4].key, 32)) << fault;
    }
}

// Card-side faults of a fixture: a card certificate the CA key does not open, and a
// PSS signature with a 20-byte salt that a salt-32 verifier refuses.
TEST(OfflineAuthentication, CardFaultsFail)
{
    const auto roots = LoadRoots();
    const auto fixture = [](const std::string& extra) {
        return sim::ParseCardImage("family = orvane2\natr = 3B E5 00 00 00 80 09 EA 90 00\nscheme = sha256\n" + extra +
                                   "[zone 51]\nversionMapping = 1000\n");
    };
    // The car fault damages the card certificate, so the CA step still opens and the card step
    // must not.
    auto badCar = sim::MakeOrvane2Card(fixture("pki_root = 5\ncard_cvc_fault = car\n"));
    badCar->PowerOn();
    const Chain broken = OpenChain(*badCar, roots, 32);
    EXPECT_FALSE(broken.caContent.empty());
    EXPECT_TRUE(broken.cardContent.empty());

    auto salt20 = sim::MakeOrvane2Card(fixture("pki_root = 5\nauth_pss_salt = 20\n"));
    salt20->PowerOn();
    const Chain chain = OpenChain(*salt20, roots, 32);
    ASSERT_FALSE(chain.cardContent.empty());
    const Bytes challenges(16, 0x42);
    const Bytes signature = CardSignature(*salt20, 0x00, challenges);
    // This card signs with a 20-byte salt, so only the verifier using salt 20 accepts it.
    EXPECT_FALSE(VerifyPss(KeyOfContent(chain.cardContent), challenges, signature, 32));
    EXPECT_TRUE(VerifyPss(KeyOfContent(chain.cardContent), challenges, signature, 20));

    // RootScheme makes roots 1-3 SHA-1, so root 2 cannot serve a sha256 card; the test expects
    // building the card to throw.
    EXPECT_THROW(sim::MakeOrvane2Card(fixture("pki_root = 2\n")), std::runtime_error)
        << "a SHA-1 root for a SHA-256 card";
}

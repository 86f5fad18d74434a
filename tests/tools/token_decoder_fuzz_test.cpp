// Replays the decoder's fuzz entry over valid seeds of every step and fixed-seed random
// mutations of them, in every build (no libFuzzer needed).
#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tests/tools/sealer/token_sealer.h"
#include "tests/tools/token_decoder/token_decoder.h"

// Declared with C linkage so this test can call the fuzz entry directly as an ordinary function,
// without a fuzzing engine.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// A full document that passes every content check. The insured NIR 1850512345678 has key 33, the
// beneficiary has nirCertifie 'null', the values use &apos; and &#xC9; entities, and the card is
// generation 1 without nomCleMere.
const std::string kDocument =
    "<?xml version='1.0' encoding='ISO-8859-1'?><jeton><infos_assure><typeCarte value='null'/>"
    "<noSerie value='00001234567890ABCDEF'/><dateFinValidite value='null'/><nir value='1850512345678'/>"
    "<cleNIR value='33'/><codeRegime value='01'/><caisseGestionnaire value='123'/>"
    "<centreGestionnaire value='4567'/><codeGestion value='null'/></infos_assure>"
    "<infos_beneficiaire nirCertifie='null'><nom value='D&apos;ARTAGNAN'/><nomPatronymique value='null'/>"
    "<prenom value='L&#xC9;A'/><cleNirCertifie value='null'/><dateCertifNIR value='null'/>"
    "<dateNaissance value='201502030000'/><rang value='1'/><qualite value='6'/></infos_beneficiaire>"
    "<infos_carte_orvane><typeMasque value='0D'/><nature value='R'/><typeCarteOrvane value='1'/>"
    "<numApplication value='3F95'/><numEncarteur value='0007'/><noSerieInterne value='01BC1234'/>"
    "<certificat value='0011223344556677'/><modeUseSecure value='1'/></infos_carte_orvane></jeton>";
// A card block with exactly two values, so ParseDocument takes its reduced path.
const std::string kReduced =
    "<?xml version='1.0' encoding='ISO-8859-1'?><jeton><infos_carte_orvane><numEncarteur value='0007'/>"
    "<noSerieInterne value='01BC1234'/></infos_carte_orvane></jeton>";

Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Uses compress(), which writes a zlib stream rather than raw deflate or gzip, so the result
// reaches the inflate step's later checks. compress()'s return value is not checked.
Bytes Zlib(const std::string& text)
{
    Bytes out(compressBound(text.size()));
    uLongf length = out.size();
    compress(out.data(), &length, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(length);
    return out;
}

// Applies one to four random edits: a bit flip, a random byte, a truncation to a shorter length
// (possibly empty), an inserted byte, or a markup character.
void Mutate(Bytes& input, std::mt19937& random)
{
    const int count = 1 + static_cast<int>(random() % 4);
    for (int m = 0; m < count; ++m) {
        const std::size_t size = input.size();
        switch (random() % 5) {
        case 0:
            if (size > 0) input[random() % size] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            break;
        case 1:
            if (size > 0) input[random() % size] = static_cast<std::uint8_t>(random());
            break;
        case 2: input.resize(size == 0 ? 0 : random() % size); break;
        case 3:
            input.insert(input.begin() + static_cast<long>(random() % (size + 1)), static_cast<std::uint8_t>(random()));
            break;
        default: {
            // A markup character where the documents are most sensitive to it.
            static const char kMarkup[] = {'\'', '"', '<', '>', '&', '=', '/', '%', '+', '\0'};
            if (size > 0) input[random() % size] = static_cast<std::uint8_t>(kMarkup[random() % sizeof kMarkup]);
        }
        }
    }
}

TEST(TokenDecoderFuzz, SeedsAndMutationsOfEveryStepRunClean)
{
    // A fresh key pair is used only for sealing and is freed once the envelope bytes and their
    // Base64 exist.
    EVP_PKEY* key = token_sealer::NewKeyPair();
    ASSERT_NE(key, nullptr);
    const Bytes envelope = token_sealer::SealBytes(kDocument, key);
    const std::string token = token_sealer::Base64(envelope);
    EVP_PKEY_free(key);
    // There is one valid seed per stage: plain XML, a zlib stream, the raw envelope, the Base64
    // text, and two form bodies, one with an escaped field.
    const std::vector<Bytes> seeds = {
        ToBytes(kDocument),
        ToBytes(kReduced),
        Zlib(kDocument),
        Zlib(kReduced),
        envelope,
        ToBytes(token),
        ToBytes("Etat=0&Orvane=" + token + "&Index=3"),
        ToBytes("Orvane=ab%2Bcd%3D%3D&Etat=1"),
    };
    // The document seeds are valid, so the mutations start from the deepest checks.
    token_decoder::Token parsed;
    std::string why;
    // Both document seeds must parse; otherwise the mutations would start from inputs the decoder
    // already refuses early.
    ASSERT_TRUE(token_decoder::ParseDocument(kDocument, parsed, why)) << why;
    ASSERT_TRUE(token_decoder::ParseDocument(kReduced, parsed, why)) << why;

    const auto start = std::chrono::steady_clock::now();
    for (const Bytes& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
    // A fixed seed makes the 6000 mutated inputs the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(20261222);
    for (int round = 0; round < 6000; ++round) {
        Bytes input = seeds[random() % seeds.size()];
        Mutate(input, random);
        // After resize or insert, `input` may have spare capacity past its size. Copying into a
        // vector built to exactly that size puts any read past the end outside the allocation,
        // where a sanitizer can report it.
        Bytes exact(input); // a heap block of its exact size
        LLVMFuzzerTestOneInput(exact.data(), exact.size());
    }
    // Twenty seconds for all rounds is the bound the test holds the replay to.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "the replay must not hang";
}

} // namespace

// Fuzz entry of the reference decoder's parsing steps: each input goes through every
// step that reads what a network sends (the form field, Base64, the envelope layout, the
// AES padding, the zlib stream, the XML document); the checks abort on any result that
// could not come from the input, and the sanitizers catch every read past it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tests/tools/token_decoder/token_decoder.h"

namespace {

void Require(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "token decoder fuzz property failed: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace token_decoder;
    if (size > 16384) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (const auto field = FormField(text, "Orvane")) Require(field->size() <= size, "form field longer than the body");
    if (const auto token = TokenText(text)) Require(token->size() <= size, "token text longer than the input");

    if (const auto bytes = Base64Decode(text)) {
        Require(size % 4 == 0 && size <= kMaxTokenText, "Base64 accepted a bad length");
        Require(bytes->size() + 2 >= size / 4 * 3 && bytes->size() <= size / 4 * 3, "Base64 output size");
    }

    const std::vector<std::uint8_t> envelope(data, data + size);
    if (const auto layout = CheckEnvelope(envelope)) {
        Require(layout->keyBlock + kKeyBlockSize == layout->ciphertext, "key block size");
        Require(layout->ciphertext < size && (size - layout->ciphertext) % 16 == 0, "ciphertext blocks");
    }

    static const std::uint8_t key[kAesKeySize] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                                  0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
    if (const auto plain = DecryptPayload(key, data, size)) Require(plain->size() < size, "padding not removed");

    if (const auto document = Inflate(data, size, 4096)) Require(document->size() <= 4096, "inflate passed its cap");

    Token token;
    std::string why;
    if (ParseDocument(text, token, why)) {
        Require(!token.blocks.empty() && token.xml == text, "document accepted without its blocks");
        Require(token.Find("infos_carte_orvane") != nullptr, "document accepted without its card block");
    } else {
        Require(!why.empty(), "document refused without a reason");
    }
    return 0;
}

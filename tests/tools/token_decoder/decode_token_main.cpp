// decode-token --key private.pem
//
// Reads a token, or a form body carrying it in the field "Orvane", on standard input,
// opens it with the server's private key and writes the XML document on standard
// output. Any failure: one message on standard error and a non-zero exit.
#include <cstdio>
#include <string>

#include "tests/tools/token_decoder/token_decoder.h"

int main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[1]) != "--key") {
        std::fprintf(stderr, "usage: decode-token --key private.pem < token\n");
        return 2;
    }
    const token_decoder::PrivateKey key = token_decoder::LoadPrivateKey(argv[2]);
    if (!key) {
        std::fprintf(stderr, "decode-token: cannot read a private key from %s\n", argv[2]);
        return 2;
    }
    // A form body holds the token and two short fields: anything far longer is refused
    // unread.
    constexpr std::size_t kMaxInput = 64 * 1024;
    std::string input(kMaxInput + 1, '\0');
    input.resize(std::fread(input.data(), 1, input.size(), stdin));
    const token_decoder::Result result = input.size() > kMaxInput
                                             ? token_decoder::Result{false, token_decoder::kInvalidToken, {}}
                                             : token_decoder::Decode(input, key.get());
    if (!result.ok) {
        std::fprintf(stderr, "decode-token: %s\n", result.error.c_str());
        return 1;
    }
    std::fwrite(result.token.xml.data(), 1, result.token.xml.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

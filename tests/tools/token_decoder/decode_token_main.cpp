// decode-token --key private.pem
//
// Reads a token, or a form body carrying it in the field "Orvane", on standard input,
// opens it with the server's private key and writes the XML document on standard
// output. Any failure: one message on standard error and a non-zero exit.
#include <cstdio>
#include <iostream>
#include <iterator>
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
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const token_decoder::Result result = token_decoder::Decode(input, key.get());
    if (!result.ok) {
        std::fprintf(stderr, "decode-token: %s\n", result.error.c_str());
        return 1;
    }
    std::fwrite(result.token.xml.data(), 1, result.token.xml.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

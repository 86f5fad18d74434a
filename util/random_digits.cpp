#include "util/random_digits.h"

#include <openssl/rand.h>

#include <random>

namespace {

// Bytes of 250 and above are drawn again so that each digit is equally likely.
constexpr unsigned kUnbiasedLimit = 250;

unsigned char RandomByte()
{
    unsigned char byte = 0;
    if (RAND_bytes(&byte, 1) == 1) return byte;
    // OpenSSL's generator failing to seed is rare; the system's entropy device
    // still gives digits that differ between processes.
    static thread_local std::random_device device;
    return static_cast<unsigned char>(device() & 0xFF);
}

} // namespace

extern "C" void RandomDigits(char* out, int16_t count)
{
    if (out == nullptr) return;
    for (int16_t i = 0; i < count; ++i) {
        unsigned char byte = RandomByte();
        while (byte >= kUnbiasedLimit) byte = RandomByte();
        out[i] = static_cast<char>('0' + byte % 10);
    }
}

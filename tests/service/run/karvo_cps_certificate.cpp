// Prints in hexadecimal the CPS certificate that libKarvo gives (LIBKARVO_CertificatCps),
// for the end-to-end tests on simulated cards; a reader choice takes the first line.
//
//   karvo-cps-certificate [trace configuration folder]
#include <cstdint>
#include <cstdio>

#include "cardservice/exports/libkarvo.h"

namespace {

int FirstLine(const char* const*, int)
{
    return 0;
}

int Quiet(int, const char*, const char*)
{
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    LibKarvoContext* context = nullptr;
    int code = LIBKARVO_Init(&context, 0, FirstLine, FirstLine, Quiet, argc > 1 ? argv[1] : nullptr);
    if (code != 0) {
        std::fprintf(stderr, "LIBKARVO_Init: %d\n", code);
        return 1;
    }
    const std::uint8_t* certificate = nullptr;
    std::uint16_t length = 0;
    code = LIBKARVO_CertificatCps(context, &certificate, &length);
    if (code == 0) {
        for (std::uint16_t i = 0; i < length; ++i) std::printf("%02X", certificate[i]);
        std::printf("\n");
    } else {
        std::fprintf(stderr, "LIBKARVO_CertificatCps: %d\n", code);
    }
    LIBKARVO_Terminer(&context);
    return code == 0 ? 0 : 1;
}

// Generates the test PKI into the folder given as the only argument (run by the build).
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tests/sim/pki/test_pki.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    try {
        std::filesystem::create_directories(argv[1]);
        sim::GenerateTestPki(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "test PKI generation failed: %s\n", error.what());
        return 1;
    }
    return 0;
}

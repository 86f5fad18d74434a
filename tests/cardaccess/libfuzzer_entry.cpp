// The libFuzzer entry point of one parser fuzz entry, named by CORDALIS_FUZZ_ENTRY when
// the fuzzer is compiled (see tests/cardaccess/CMakeLists.txt).
#include "tests/cardaccess/fuzz/parser_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return parser_fuzz::CORDALIS_FUZZ_ENTRY(data, size);
}

// The libFuzzer entry point of the card walk (see card_walk.h).
#include "tests/cardaccess/card_fuzz/card_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return card_walk::Play(data, size);
}

// Each execution starts and ends both libraries, allocating and freeing far more than a
// parser does: a small quarantine (freed blocks are still watched for reuse, only fewer
// of them), no filling of new blocks and short allocation stacks keep the executions
// fast enough for long campaigns. A report still names the faulty access.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16:max_malloc_fill_size=0:malloc_context_size=4";
}

/* A tiny shared library that the loader tests open by absolute path. */
__attribute__((visibility("default"))) int platform_test_answer(void) { return 42; }

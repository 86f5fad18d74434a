/* The library that the $ORIGIN test library needs, found beside it. */
__attribute__((visibility("default"))) int platform_test_dependency_answer(void)
{
    return 7;
}

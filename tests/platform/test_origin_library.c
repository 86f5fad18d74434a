/* A library that finds the library it needs in its own folder, through $ORIGIN, as a
   vendor's module does. */
int platform_test_dependency_answer(void);
__attribute__((visibility("default"))) int platform_test_origin_answer(void)
{
    return 6 * platform_test_dependency_answer();
}

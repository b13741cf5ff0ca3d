// A small shared object for the loader tests: one exported function.
extern "C" __attribute__((visibility("default"))) int dyntest_answer(void)
{
    return 42;
}

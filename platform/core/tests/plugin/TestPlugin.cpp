// A tiny plug-in for the library-loading test: one C export.
extern "C" __attribute__((visibility("default"))) int platform_test_plugin_answer(int x) { return x * 2 + 1; }

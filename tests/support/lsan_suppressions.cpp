// Leak-checker exceptions for the test binary. fontconfig keeps its font caches (and pango
// its per-thread font map) until the process ends; neither is a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

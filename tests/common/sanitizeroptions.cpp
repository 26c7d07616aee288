// The sanitizers' settings, built into each program so that every way of
// starting it (ctest, test discovery, a script) runs with the same ones.
extern "C" {

const char* __asan_default_options() {
    return "detect_leaks=1:abort_on_error=0";
}

const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

// Leaks reported inside third-party libraries, never in our code; each names
// the library and why its memory outlives the program.
const char* __lsan_default_suppressions() {
    // fontconfig keeps its configuration and font caches for the process's life;
    // the X platform's D-Bus connection (desktop settings, accessibility) too.
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
}

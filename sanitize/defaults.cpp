// The sanitizers' options of a build with PLINTAGO_SANITIZE, compiled into
// every program of that build, so that they hold in a program started with
// an environment of its own (a test that clears it, a shell line) as much
// as in one started with ASAN_OPTIONS or UBSAN_OPTIONS, which are read after
// these and override them one by one.
//
// Any report ends the program at once with exit code 86, which no program
// of the build gives of its own accord, so that the test that started it
// fails whatever it expected of a normal ending; the report goes to
// standard error with its stack.

extern "C" {

// Called by the AddressSanitizer runtime before main.
const char* __asan_default_options();
const char* __asan_default_options() {
  return "halt_on_error=1:abort_on_error=0:exitcode=86:detect_leaks=1:"
         "check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:"
         "strict_string_checks=1:print_summary=1";
}

// Called by the UndefinedBehaviorSanitizer runtime before main.
const char* __ubsan_default_options();
const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:exitcode=86";
}

// Called by the LeakSanitizer runtime before main.
const char* __lsan_default_options();
const char* __lsan_default_options() {
  return "exitcode=86";
}
}

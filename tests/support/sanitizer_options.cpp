// Built into every test program, so that it behaves the same under CTest and by hand.
// A suppression may name the UDT library's own code, never ours.

// NOLINTBEGIN(bugprone-reserved-identifier): the sanitizers choose these names
#pragma GCC visibility push(default)
extern "C" {

// The library is not instrumented, and its threads hand memory to each other through plain flags.
const char* __tsan_default_suppressions() { return "called_from_lib:libudt.so.0\n"; }

// A finding in a program that a test is going to kill would otherwise go unnoticed.
const char* __tsan_default_options() { return "halt_on_error=1"; }

// The library leaks data packets now and then when it connects over a lossy path.
const char* __lsan_default_suppressions() { return "leak:libudt.so.0\n"; }

const char* __ubsan_default_options() { return "print_stacktrace=1"; }
}
#pragma GCC visibility pop
// NOLINTEND(bugprone-reserved-identifier)

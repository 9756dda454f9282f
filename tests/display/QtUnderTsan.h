// For the Qt tests that start threads, under ThreadSanitizer: Qt's libraries are not built with
// it, so their own synchronisation (the thread pool that converts and scales large images) is
// invisible to it and their allocations look like races. Accesses made inside modules that are
// not instrumented are left out; every access of our code is still checked. Include once per
// test executable; without ThreadSanitizer the function is never called.
#pragma once

extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }

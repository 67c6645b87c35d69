// Marks a test seam (an injectable random source, clock or cipher): it links
// into the tests, which build on the static objects, and never leaves a
// shared library, whatever its export list lets through.
#pragma once

#define QX_TEST_SEAM __attribute__((visibility("hidden")))

// Heap allocations counted for the benchmarks: this module replaces the
// global operator new and delete of the benchmark program that links it, and
// a benchmark reads the count around its timed loop, where it must stay 0.
#pragma once

#include <cstddef>

size_t heap_allocations();

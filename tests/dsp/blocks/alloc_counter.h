// Counts heap allocations and frees made on this thread while a counting scope is open.
//
// The test program that links alloc_counter.cpp replaces malloc and its family (and with them
// operator new, which calls malloc), or, under AddressSanitizer (which owns malloc), operator new
// and delete only. To see where an allocation comes from, run the test under gdb with
// `break allocSeen`: the breakpoint is hit only inside a counting scope.
#pragma once

#include <cstddef>

namespace alloc {

struct Counts {
  std::size_t allocations = 0;
  std::size_t frees = 0;
};

/// Counting is on while one of these lives (on the thread that made it).
class Scope {
 public:
  Scope();
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  Counts counts() const;
};

/// Called for every allocation or free counted (a place for a breakpoint).
void allocSeen();

/// True when malloc itself is counted (false under AddressSanitizer: operator new only).
bool countsMalloc();

}  // namespace alloc

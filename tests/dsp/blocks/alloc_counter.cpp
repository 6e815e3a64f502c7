// Allocation counting for the processing-path test: malloc's family (or operator new) replaced.
#include "dsp/blocks/alloc_counter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define KEYLINE_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature. The test is nested because a compiler
// without that macro could not parse it in the outer condition.
#define KEYLINE_COUNT_MALLOC 0
#endif
#endif
#ifndef KEYLINE_COUNT_MALLOC
#define KEYLINE_COUNT_MALLOC 1
#endif

namespace {
// Per thread, so other threads' allocations stay out of the counts and no lock is needed. The
// constant initialisers let malloc read these before any constructor has run.
thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_frees = 0;

// Runs inside malloc, so it must not allocate itself or it would recurse. It counts the request
// before it is served, so a failed one counts too.
inline void noteAllocation() {
  if (t_counting) {
    ++t_allocations;
    alloc::allocSeen();
  }
}
inline void noteFree(void* p) {
  // Freeing null releases nothing and is not counted.
  if (p != nullptr && t_counting) {
    ++t_frees;
    alloc::allocSeen();
  }
}
}  // namespace

namespace alloc {

// Starts from zero and the destructor stops counting, so a thread should hold one scope at a time:
// an inner one would clear the outer one's counts and end its counting.
Scope::Scope() {
  t_allocations = t_frees = 0;
  t_counting = true;
}
Scope::~Scope() { t_counting = false; }
Counts Scope::counts() const { return {t_allocations, t_frees}; }

// The noinline attribute and the empty asm keep the compiler from dropping calls to a function
// with no effect, so a breakpoint here is really reached.
__attribute__((noinline)) void allocSeen() { asm volatile(""); }

bool countsMalloc() { return KEYLINE_COUNT_MALLOC != 0; }

}  // namespace alloc

#if KEYLINE_COUNT_MALLOC
// glibc's own allocator under its exported names; ours forward to it.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

// Forwards to the __libc_ name, because calling malloc here would come straight back to this
// function.
void* malloc(std::size_t n) {
  noteAllocation();
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  noteAllocation();
  return __libc_calloc(n, size);
}
// Counts as one allocation and no free, even when the old block is moved.
void* realloc(void* p, std::size_t n) {
  noteAllocation();
  return __libc_realloc(p, n);
}
void free(void* p) {
  noteFree(p);
  __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t n) {
  noteAllocation();
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
  noteAllocation();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
  noteAllocation();
  void* p = __libc_memalign(alignment, n);
  // The error is the return value, and *out keeps its old value on failure.
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}  // extern "C"
#else
// Under AddressSanitizer: operator new and delete only (the sanitizer keeps malloc).
void* operator new(std::size_t n) {
  noteAllocation();
  // A request for 0 bytes asks for 1, since malloc(0) may return null, which would look like a
  // failure.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the single form, which does the counting, so an array counts once.
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  noteAllocation();
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a) {
  noteAllocation();
  // aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up: 100 bytes
  // at alignment 64 give 163 / 64 * 64 = 128.
  if (void* p = std::aligned_alloc(
          static_cast<std::size_t>(a),
          (n + static_cast<std::size_t>(a) - 1) / static_cast<std::size_t>(a) * static_cast<std::size_t>(a)))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
// The other forms of delete end here, so each release counts once; free also takes blocks from
// aligned_alloc.
void operator delete(void* p) noexcept {
  noteFree(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { operator delete(p); }
#endif

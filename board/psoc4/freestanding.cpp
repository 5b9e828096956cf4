// The memory functions GCC may call in freestanding code (its manual: a
// freestanding environment must provide memcpy, memmove, memset and
// memcmp): a struct cleared or copied at -Og, where no optimisation turns
// it into stores, becomes a call. The board links no C library, so here
// they are, byte at a time (the calls come from the odd struct copy, never
// from a pixel loop). The loops stay loops: GCC would otherwise recognise
// them as the very call they implement.
#include <stddef.h>

extern "C" {

[[gnu::optimize("no-tree-loop-distribute-patterns")]] void* memset(void* dest, int c, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dest);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(c);
  return dest;
}

[[gnu::optimize("no-tree-loop-distribute-patterns")]] void* memcpy(void* dest, const void* src, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dest);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
  return dest;
}

[[gnu::optimize("no-tree-loop-distribute-patterns")]] void* memmove(void* dest, const void* src, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dest);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  if (d < s) {
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
  } else {
    for (size_t i = n; i != 0; --i) d[i - 1] = s[i - 1];
  }
  return dest;
}

[[gnu::optimize("no-tree-loop-distribute-patterns")]] int memcmp(const void* a, const void* b, size_t n) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

}  // extern "C"

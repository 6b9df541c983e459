/*
 * Chooses the vector path of a run by matching a requested name against the paths the processor
 * supports. The support test is passed in as a function, so one selection routine serves both the
 * real processor and a simulated one. The process-wide choice is made on first use and then kept.
 */
#include "support/simd_path.h"

#include <cstdlib>
#include <cstring>

namespace zrb {

const char* simd_path_name(SimdPath path) {
  switch (path) {
    case SimdPath::scalar: return "scalar";
    case SimdPath::sse2: return "sse2";
    case SimdPath::avx2: return "avx2";
  }
  return "scalar";
}

int simd_lanes(SimdPath path) {
  switch (path) {
    case SimdPath::scalar: return 1;
    case SimdPath::sse2: return 2;
    case SimdPath::avx2: return 4;
  }
  return 1;
}

bool cpu_supports(SimdPath path) {
#if defined(__x86_64__) || defined(__i386__)
  switch (path) {
    case SimdPath::scalar: return true;
    case SimdPath::sse2: return __builtin_cpu_supports("sse2");
    case SimdPath::avx2: return __builtin_cpu_supports("avx2");
  }
  return false;
#else
  // Elsewhere the two-lane vectors are the compiler's generic ones.
  return path != SimdPath::avx2;
#endif
}

namespace {

SimdPath widest(bool (*supports)(SimdPath)) {
  // The order matters: the first supported path is returned, and scalar is the fallback that needs
  // no test.
  for (SimdPath p : {SimdPath::avx2, SimdPath::sse2})
    if (supports(p)) return p;
  return SimdPath::scalar;
}

}  // namespace

SimdPath widest_simd_path() { return widest(cpu_supports); }

SimdChoice choose_simd_path(const char* value) { return choose_simd_path(value, cpu_supports); }

SimdChoice choose_simd_path(const char* value, bool (*supports)(SimdPath)) {
  SimdChoice choice;
  choice.path = widest(supports);
  if (value == nullptr || *value == '\0') return choice;
  for (SimdPath p : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
    if (std::strcmp(value, simd_path_name(p)) != 0) continue;
    if (supports(p)) {
      choice.path = p;
    } else {
      // choice.path is still the widest here, so asking for avx2 where only sse2 runs suggests "up
      // to sse2".
      choice.error = std::string("ZRB_SIMD=") + value + ": this processor has no " + value +
                     "; use a path up to " + simd_path_name(choice.path) +
                     " (scalar, sse2, avx2), or unset ZRB_SIMD";
    }
    return choice;
  }
  choice.error = std::string("ZRB_SIMD='") + value +
                 "' is not a vector path; use scalar, sse2 or avx2, or unset ZRB_SIMD";
  return choice;
}

const SimdChoice& process_simd_choice() {
  // The static is initialised once, even when threads race to the first call; later changes to the
  // environment have no effect.
  static const SimdChoice choice = choose_simd_path(std::getenv("ZRB_SIMD"));
  return choice;
}

}  // namespace zrb

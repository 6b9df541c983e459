// Which vector instructions the arithmetic of a run uses. Every path gives
// the same bits: a lane of a vector operation is the correctly rounded IEEE
// operation the scalar code performs, nothing is fused and no sum is
// regrouped, so the choice changes only the speed.
//
// One binary serves every x86-64: the widest path the processor has is
// taken at start, and ZRB_SIMD=scalar|sse2|avx2 in the environment forces
// one (for tests and comparisons).
#pragma once

#include <string>

namespace zrb {

enum class SimdPath {
  scalar,  // one double at a time
  sse2,    // two lanes (every x86-64 has SSE2)
  avx2,    // four lanes
};

// "scalar", "sse2" or "avx2".
const char* simd_path_name(SimdPath path);

// Doubles per vector: 1, 2 or 4.
int simd_lanes(SimdPath path);

// Whether this processor can run the path.
bool cpu_supports(SimdPath path);

// The widest path this processor can run.
SimdPath widest_simd_path();

// The path a run takes: ZRB_SIMD when it is set and not empty, otherwise
// the widest the processor has. `error` is empty, or says why the value of
// ZRB_SIMD cannot be used (an unknown name, or a path this processor
// lacks); `path` is then the widest.
struct SimdChoice {
  SimdPath path = SimdPath::scalar;
  std::string error;
};
SimdChoice choose_simd_path(const char* zrb_simd_value);
// The same for a processor that has the paths `supports` says it has.
SimdChoice choose_simd_path(const char* zrb_simd_value, bool (*supports)(SimdPath));

// choose_simd_path(getenv("ZRB_SIMD")), made once per process.
const SimdChoice& process_simd_choice();

}  // namespace zrb

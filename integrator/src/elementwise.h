// Element-wise loops over vectors of doubles, two elements at a time.
//
// A pair of doubles is one SSE2 register on x86-64 (GCC's and clang's
// vector extension elsewhere). Every operation on a pair is the correctly
// rounded IEEE operation on each of its two lanes, exactly the one the
// scalar code performs, and with -ffp-contract=off nothing is fused, so a
// loop that computes its independent elements two at a time produces the
// same bits as the loop one element at a time, at about half the
// instructions. The compiler's own vectoriser cannot do this here: the
// vectors all live in one work array, and at -O2 it does not check for
// overlap at run time.
//
// Only element-wise formulas go through here. A sum over the elements (a
// norm, a dot product) keeps its one-by-one order and stays scalar.
#pragma once

#include <cstring>

namespace zrb::integrator {

using DoublePair = double __attribute__((vector_size(16)));

inline DoublePair load_pair(const double* p) {
  DoublePair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store_pair(double* p, DoublePair v) { std::memcpy(p, &v, sizeof v); }

// out[i] = f(in[i]...) for i = 0 to n - 1, f written once for both a pair
// and a single double (a generic lambda; a double operand of a pair
// operation applies to both lanes). Both elements of a pair are read before
// either is written, so out may be one of the inputs, or overlap an input
// that it runs ahead of (out[i] from in[i + m], m > 0), as in the scalar loop.
// |x|, for one double or a pair: the sign bit cleared, as fabs does.
inline double magnitude(double x) { return __builtin_fabs(x); }
inline DoublePair magnitude(DoublePair x) {
  using Bits = long long __attribute__((vector_size(16)));
  const Bits sign_cleared = reinterpret_cast<Bits>(x) & Bits{0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  return reinterpret_cast<DoublePair>(sign_cleared);
}

template <class F, class... In>
inline void elementwise(int n, double* out, F f, const In*... in) {
  int i = 0;
  for (; i + 2 <= n; i += 2) store_pair(out + i, f(load_pair(in + i)...));
  for (; i < n; ++i) out[i] = f(in[i]...);
}

}  // namespace zrb::integrator

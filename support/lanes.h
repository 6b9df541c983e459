// Vectors of doubles for lane-wise arithmetic: two lanes (one SSE2
// register) or four (one AVX2 register), and plain double as the one-lane
// case, so that a kernel written once as a template over V serves every
// path.
//
// Each operation on a vector is the correctly rounded IEEE operation on
// each lane, exactly the one the scalar code performs; with
// -ffp-contract=off nothing is fused. Code that handles independent
// elements in lanes therefore gives the bits of the scalar loop. Sums over
// lanes are never formed here: a reduction keeps its scalar order.
//
// The four-lane code must run inside a function compiled for AVX2
// (__attribute__((target("avx2")))); the helpers are always inlined into
// their caller, so they take its instruction set, and no vector is passed
// across a call (the targets that include this header build with
// -Wno-psabi, the note that such a call would change the calling
// convention outside AVX code).
#pragma once

namespace zrb {

typedef double DoubleX2 __attribute__((vector_size(16)));
typedef double DoubleX4 __attribute__((vector_size(32)));

template <class V>
struct LaneTraits;
template <>
struct LaneTraits<double> {
  static constexpr int width = 1;
  typedef long long Bits;
};
template <>
struct LaneTraits<DoubleX2> {
  static constexpr int width = 2;
  typedef long long Bits __attribute__((vector_size(16)));
};
template <>
struct LaneTraits<DoubleX4> {
  static constexpr int width = 4;
  typedef long long Bits __attribute__((vector_size(32)));
};

template <class V>
constexpr int lane_width = LaneTraits<V>::width;

#define ZRB_LANE_INLINE inline __attribute__((always_inline))

// W doubles from p (no alignment needed).
template <class V>
ZRB_LANE_INLINE V load_lanes(const double* p) {
  V v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
ZRB_LANE_INLINE void store_lanes(double* p, V v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// x in every lane (its bits, signed zero included).
template <class V>
ZRB_LANE_INLINE V broadcast_lanes(double x) {
  V v;
  for (int k = 0; k < lane_width<V>; ++k) v[k] = x;
  return v;
}
template <>
ZRB_LANE_INLINE double broadcast_lanes<double>(double x) {
  return x;
}

// |x| per lane: the sign bit cleared, as fabs does (NaN stays NaN).
template <class V>
ZRB_LANE_INLINE V magnitude_lanes(V x) {
  typedef typename LaneTraits<V>::Bits Bits;
  Bits bits;
  __builtin_memcpy(&bits, &x, sizeof bits);
  bits &= 0x7fffffffffffffffLL;
  V out;
  __builtin_memcpy(&out, &bits, sizeof out);
  return out;
}

}  // namespace zrb

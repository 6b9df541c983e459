/*
 * Evaluates the right-hand side of the sensitivity equations, the Jacobian times each vector plus
 * one parameter's own term, for an integrator that calls back through plain function pointers. For
 * a state y, prepare stores the Jacobian, the reaction rates and the removal terms in the object;
 * rhs and jacobian_values then read only those stored values, so prepare must run first and again
 * whenever y or K changes. Vectors are handled in blocks of interleaved lanes. Two tables, the
 * stoichiometry and the row pattern of the Jacobian, are built once and shared by all objects.
 */
#include "driver/sensitivity_equations.h"

#include <stdexcept>
#include <string>

#include "network/expanded_network.h"
#include "network/rate_jacobian.h"
#include "support/lanes.h"

namespace zrb::driver {

namespace {

constexpr int kBlock = integrator::Sensitivities::kBlock;

// nu_j: the net stoichiometric column of every reaction, without the
// held-fixed sources; (species, coefficient) pairs by increasing species.
struct Stoichiometry {
  struct Term {
    int species;  // from 1
    double coefficient;
  };
  std::vector<std::vector<Term>> of_reaction;  // [j - 1]

  Stoichiometry() : of_reaction(NREACTIONS) {
    for (int j = 1; j <= NREACTIONS; ++j) {
      const expanded::Reaction& r = expanded::reaction(j);
      // Counting both sides into one array cancels a species that appears on each: A + B -> A + C
      // leaves B -1 and C +1 and no term for A, and 2 A -> B gives A -2. Element 0 is unused, as
      // species count from 1.
      int net[NSPECIES + 1] = {};
      for (int k = 0; k < r.reactant_count; ++k) net[r.reactant[k]] -= 1;
      for (int k = 0; k < r.product_count; ++k) net[r.product[k]] += 1;
      for (int i = 1; i <= NSPECIES; ++i)
        if (net[i] != 0 && !expanded::species(i).held_fixed())
          of_reaction[static_cast<std::size_t>(j - 1)].push_back(Term{i, static_cast<double>(net[i])});
    }
  }
};

// Built on the first call and constant afterwards.
const Stoichiometry& stoichiometry() {
  static const Stoichiometry s;
  return s;
}

// out[i W + r] = sum over the row's entries k, by increasing column, of
// J(i, k) s[k W + r], for the W = 8 lanes of a block.
template <class V>
ZRB_LANE_INLINE void rows_times_block(const PatternByRows& p, const double* values,
                                      const double* s, double* out) {
  // K vectors of L lanes cover one block of 8: with 4 lanes per vector K is 2, with plain doubles
  // it is 8.
  constexpr int L = lane_width<V>;
  constexpr int K = kBlock / L;
  for (int i = 0; i < NSPECIES; ++i) {
    // The sums stay local until the row is finished. out must still not overlap s, since later
    // rows read elements of s at positions already written in out.
    V sum[K];
    for (int v = 0; v < K; ++v) sum[v] = broadcast_lanes<V>(0.0);
    for (int q = p.start[static_cast<std::size_t>(i)]; q < p.start[static_cast<std::size_t>(i) + 1]; ++q) {
      const V jik = broadcast_lanes<V>(values[q]);
      const double* sk = s + static_cast<std::ptrdiff_t>(p.column[static_cast<std::size_t>(q)]) * kBlock;
      for (int v = 0; v < K; ++v) sum[v] = sum[v] + jik * load_lanes<V>(sk + v * L);
    }
    for (int v = 0; v < K; ++v) store_lanes(out + static_cast<std::ptrdiff_t>(i) * kBlock + v * L, sum[v]);
  }
}

void rows_times_block_scalar(const PatternByRows& p, const double* values, const double* s, double* out) {
  rows_times_block<double>(p, values, s, out);
}
void rows_times_block_sse2(const PatternByRows& p, const double* values, const double* s, double* out) {
  rows_times_block<DoubleX2>(p, values, s, out);
}
// Only this function is compiled for AVX2, so it must run only on a processor that has it; rhs
// comes here only when simd_ is avx2.
__attribute__((target("avx2"))) void rows_times_block_avx2(const PatternByRows& p, const double* values,
                                                           const double* s, double* out) {
  rows_times_block<DoubleX4>(p, values, s, out);
}

}  // namespace

bool is_parameter(int number) {
  return (number >= 1 && number <= NREACTIONS) || number == K_REMOVAL;
}

std::vector<int> all_parameters() {
  std::vector<int> p;
  for (int j = 1; j <= NREACTIONS; ++j) p.push_back(j);
  p.push_back(K_REMOVAL);
  return p;
}

// Transposes the column-ordered pattern. Columns are walked in increasing order, so each row
// collects its entries already sorted by column, and q remembers where the value sits in the
// column order. Rows and columns count from 0 here, unlike species numbers.
const PatternByRows& jacobian_by_rows() {
  static const PatternByRows rows = [] {
    PatternByRows p;
    std::vector<std::vector<std::pair<int, int>>> by_row(NSPECIES);
    for (int k = 0; k < NSPECIES; ++k)
      for (int q = rate_jacobian_column_start[k]; q < rate_jacobian_column_start[k + 1]; ++q)
        by_row[static_cast<std::size_t>(rate_jacobian_rows[q])].push_back({k, q});
    p.start.push_back(0);
    for (const auto& row : by_row) {
      for (const auto& [k, q] : row) {
        p.column.push_back(k);
        p.position.push_back(q);
      }
      // One start more than there are rows, so start[i + 1] also ends the last row: row lengths 2,
      // 0, 3 give starts 0, 2, 2, 5.
      p.start.push_back(static_cast<int>(p.column.size()));
    }
    return p;
  }();
  return rows;
}

SensitivityEquations::SensitivityEquations(const RateBlock& K, std::vector<int> parameters,
                                           SimdPath simd)
    : K_(K), parameters_(std::move(parameters)), simd_(simd),
      jacobian_(static_cast<std::size_t>(rate_jacobian_nonzeros)),
      by_rows_(static_cast<std::size_t>(rate_jacobian_nonzeros)) {
  for (int p : parameters_)
    if (!is_parameter(p))
      throw std::invalid_argument("sensitivity parameter " + std::to_string(p) +
                                  ": parameters are the coefficients K(1..892) and K(902)");
  // Both tables are built here so that the callbacks find them ready and do not allocate during
  // the integration.
  stoichiometry();
  jacobian_by_rows();
}

integrator::SensitivitySystem SensitivityEquations::system() {
  return integrator::SensitivitySystem{this, prepare, rhs, jacobian_values};
}

// The time is ignored: the equations depend on it only through y and K.
void SensitivityEquations::prepare(void* context, double /*t*/, const double* y) {
  auto* e = static_cast<SensitivityEquations*>(context);
  const double* K = e->K_.element;
  rate_jacobian(K, y, e->jacobian_.data());
  const PatternByRows& p = jacobian_by_rows();
  // Only the order changes: by_rows_ lets the product run along rows, while jacobian_ keeps the
  // column order that jacobian_values hands out.
  for (std::size_t q = 0; q < e->by_rows_.size(); ++q)
    e->by_rows_[q] = e->jacobian_[static_cast<std::size_t>(p.position[q])];
  for (int j = 1; j <= NREACTIONS; ++j) {
    const expanded::Reaction& r = expanded::reaction(j);
    // Reactant numbers count from 1. The second reactant is read only when the count is not 1; K =
    // 2 with abundances 3 and 5 gives a rate of 30.
    const double ka = K[j - 1] * y[r.reactant[0] - 1];
    e->rate_[static_cast<std::size_t>(j - 1)] = r.reactant_count == 1 ? ka : ka * y[r.reactant[1] - 1];
  }
  const double removal = K[K_REMOVAL - 1];
  // A zero here also stands for a species that is not removed, which add_parameter_term skips.
  for (int i = 1; i <= NSPECIES; ++i) {
    const expanded::Species& s = expanded::species(i);
    e->removal_[static_cast<std::size_t>(i - 1)] =
        s.gas_methane && !s.held_fixed() ? removal * y[i - 1] : 0.0;
  }
}

// Adds to what the matrix product has left in out, so it must come after it.
void SensitivityEquations::add_parameter_term(int v, int r, int width, double* out) const {
  const int p = parameters_[static_cast<std::size_t>(v)];
  if (p == K_REMOVAL) {
    for (int i = 0; i < NSPECIES; ++i) {
      const double d = removal_[static_cast<std::size_t>(i)];
      if (d != 0.0) out[i * width + r] = out[i * width + r] - d;
    }
    return;
  }
  const double rj = rate_[static_cast<std::size_t>(p - 1)];
  for (const Stoichiometry::Term& term : stoichiometry().of_reaction[static_cast<std::size_t>(p - 1)]) {
    // With width 8, species 3 in lane 2 is element (3 - 1) * 8 + 2 = 18.
    double& o = out[(term.species - 1) * width + r];
    o = o + term.coefficient * rj;
  }
}

// Lanes 0 to count - 1 hold vectors first to first + count - 1: first = 8 and count = 3 use
// parameters_[8] to parameters_[10]. The product always covers all 8 lanes, so s and out need
// NSPECIES * 8 elements even when count is smaller; the unused lanes get no parameter term.
void SensitivityEquations::rhs(void* context, int first, int count, int width, const double* s,
                               double* out) {
  auto* e = static_cast<SensitivityEquations*>(context);
  if (width != kBlock) throw std::invalid_argument("the network's sensitivities come in blocks of 8");
  const PatternByRows& p = jacobian_by_rows();
  switch (e->simd_) {
    case SimdPath::avx2: rows_times_block_avx2(p, e->by_rows_.data(), s, out); break;
    case SimdPath::sse2: rows_times_block_sse2(p, e->by_rows_.data(), s, out); break;
    case SimdPath::scalar: rows_times_block_scalar(p, e->by_rows_.data(), s, out); break;
  }
  for (int r = 0; r < count; ++r) e->add_parameter_term(first + r, r, width, out);
}

// values must have room for every entry of the pattern.
void SensitivityEquations::jacobian_values(void* context, double* values) {
  auto* e = static_cast<SensitivityEquations*>(context);
  for (std::size_t q = 0; q < e->jacobian_.size(); ++q) values[q] = e->jacobian_[q];
}

}  // namespace zrb::driver

#include "integrator/sparse_lu.h"

#include <klu.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace zrb::integrator {

struct SparseLu::Klu {
  klu_common common;
  klu_symbolic* symbolic = nullptr;
  klu_numeric* numeric = nullptr;
  ~Klu() {
    if (numeric != nullptr) klu_free_numeric(&numeric, &common);
    if (symbolic != nullptr) klu_free_symbolic(&symbolic, &common);
  }
};

SparseLu::SparseLu(const SparsePattern& pattern, const GeneratedLu* generated) {
  const SparsePattern& g = generated->pattern;
  bool same = g.n == pattern.n;
  for (int j = 0; same && j <= pattern.n; ++j) same = g.column_start[j] == pattern.column_start[j];
  for (int k = 0; same && k < pattern.nonzeros(); ++k) same = g.row[k] == pattern.row[k];
  if (!same) throw std::invalid_argument("the generated factorisation is for another sparse pattern");
  const int n = pattern.n;
  column_start_.assign(pattern.column_start, pattern.column_start + n + 1);
  row_.assign(pattern.row, pattern.row + pattern.nonzeros());
  pattern_ = SparsePattern{n, column_start_.data(), row_.data()};
  diagonal_.assign(static_cast<std::size_t>(n), -1);
  for (int j = 0; j < n; ++j)
    for (int k = column_start_[j]; k < column_start_[j + 1]; ++k)
      if (row_[static_cast<std::size_t>(k)] == j) diagonal_[static_cast<std::size_t>(j)] = k;
  values_.assign(static_cast<std::size_t>(pattern.nonzeros()), 0.0);
  block_.assign(static_cast<std::size_t>(n) * kMaxBlock, 0.0);
  generated_ = generated;
  factors_.assign(static_cast<std::size_t>(generated->factor_size), 0.0);
}

SparseLu::SparseLu(const SparsePattern& pattern) {
  const int n = pattern.n;
  if (n < 1) throw std::invalid_argument("a sparse pattern needs at least one column");
  column_start_.assign(pattern.column_start, pattern.column_start + n + 1);
  row_.assign(pattern.row, pattern.row + pattern.nonzeros());
  pattern_ = SparsePattern{n, column_start_.data(), row_.data()};
  diagonal_.assign(static_cast<std::size_t>(n), -1);
  for (int j = 0; j < n; ++j) {
    for (int k = column_start_[j]; k < column_start_[j + 1]; ++k) {
      const int i = row_[static_cast<std::size_t>(k)];
      if (i < 0 || i >= n || (k > column_start_[j] && i <= row_[static_cast<std::size_t>(k - 1)]))
        throw std::invalid_argument("the rows of column " + std::to_string(j) +
                                    " of the sparse pattern must increase from 0 to n - 1");
      if (i == j) diagonal_[static_cast<std::size_t>(j)] = k;
    }
    if (diagonal_[static_cast<std::size_t>(j)] < 0)
      throw std::invalid_argument("the sparse pattern lacks the diagonal entry of column " +
                                  std::to_string(j));
  }
  values_.assign(static_cast<std::size_t>(pattern.nonzeros()), 0.0);
  block_.assign(static_cast<std::size_t>(n) * kMaxBlock, 0.0);

  klu_ = std::make_unique<Klu>();
  klu_common* common = &klu_->common;
  klu_defaults(common);
  // One block in a symmetric order, so that the pattern's diagonal is the
  // diagonal of the permuted matrix.
  common->btf = 0;
  common->ordering = 0;  // AMD
  common->halt_if_singular = 1;
  // No row scaling: with the pivots fixed on the diagonal it would only
  // cost a pass over the matrix per factorisation (and the values are ours,
  // so KLU's check of them is not needed either).
  common->scale = -1;
  klu_->symbolic = klu_analyze(n, column_start_.data(), row_.data(), common);
  if (klu_->symbolic == nullptr)
    throw std::runtime_error("KLU could not analyse the sparse pattern (status " +
                             std::to_string(common->status) + ")");
  // The identity on the pattern: every pivot on the diagonal, and the
  // factors' full structural pattern for them.
  for (int j = 0; j < n; ++j) values_[static_cast<std::size_t>(diagonal_[static_cast<std::size_t>(j)])] = 1.0;
  klu_->numeric =
      klu_factor(column_start_.data(), row_.data(), values_.data(), klu_->symbolic, common);
  if (klu_->numeric == nullptr)
    throw std::runtime_error("KLU could not factor the identity on the sparse pattern (status " +
                             std::to_string(common->status) + ")");
}

SparseLu::~SparseLu() = default;

bool SparseLu::factor() {
  if (generated_ != nullptr) {
    if (!generated_->factor(values_.data(), factors_.data())) return false;
    // As KLU's rcond: min |d| / max |d| over the pivots, 0 for a zero or
    // NaN pivot; not a number or 0 is as useless.
    const double* d = factors_.data() + (generated_->factor_size - pattern_.n);
    double low = std::fabs(d[0]), high = low;
    for (int j = 0; j < pattern_.n; ++j) {
      const double a = std::fabs(d[j]);
      if (std::isnan(a) || a == 0.0) return false;
      low = std::min(low, a);
      high = std::max(high, a);
    }
    const double rcond = low / high;
    return std::isfinite(rcond) && rcond > 0.0;
  }
  Klu& k = *klu_;
  if (klu_refactor(column_start_.data(), row_.data(), values_.data(), k.symbolic, k.numeric,
                   &k.common) == 0 ||
      k.common.status != KLU_OK)
    return false;
  // min |U(k, k)| / max |U(k, k)|: 0 for a zero pivot; not a number when a
  // pivot overflowed or became NaN, which is as useless.
  if (klu_rcond(k.symbolic, k.numeric, &k.common) == 0) return false;
  return std::isfinite(k.common.rcond) && k.common.rcond > 0.0;
}

void SparseLu::solve(double* b) {
  if (generated_ != nullptr) return generated_->solve(factors_.data(), b);
  klu_solve(klu_->symbolic, klu_->numeric, pattern_.n, 1, b, &klu_->common);
}

void SparseLu::solve_block(double* b, int width, SimdPath path) {
  if (width < 1 || width > kMaxBlock)
    throw std::invalid_argument("a block of 1 to 8 right-hand sides");
  if (generated_ != nullptr) return generated_->solve_block(factors_.data(), b, width, path, block_.data());
  const int n = pattern_.n;
  double* const columns = block_.data();
  for (int i = 0; i < n; ++i)
    for (int r = 0; r < width; ++r) columns[r * n + i] = b[i * width + r];
  klu_solve(klu_->symbolic, klu_->numeric, n, width, columns, &klu_->common);
  for (int i = 0; i < n; ++i)
    for (int r = 0; r < width; ++r) b[i * width + r] = columns[r * n + i];
}

int SparseLu::factor_nonzeros() const {
  if (generated_ != nullptr) return generated_->factor_nonzeros;
  return klu_->numeric->lnz + klu_->numeric->unz - pattern_.n;
}

double SparseLu::factor_multiply_adds() {
  if (generated_ != nullptr) return generated_->multiply_adds;
  klu_flops(klu_->symbolic, klu_->numeric, &klu_->common);
  return klu_->common.flops / 2.0;
}

}  // namespace zrb::integrator

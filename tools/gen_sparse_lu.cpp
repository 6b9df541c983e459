// Writes the fast mode's sparse LU of the iteration matrix P = I - hel J as
// straight-line C++, for the network's fixed Jacobian pattern
// (network/rate_jacobian.h):
//
//     gen_sparse_lu [--closed] --out iteration_matrix_lu.cpp
//
// The analysis is SuiteSparse's KLU on this pattern with the settings of
// integrator/sparse_lu.cpp (one block, AMD on P + P^T, no scaling), and its
// factorisation of the identity, which fixes every pivot on the diagonal:
// the row and column order, and the patterns of L and U in the order KLU
// stores them. The generated code then performs, statement by statement,
// the arithmetic of KLU's numeric refactorisation and solve on that
// analysis, in the same order:
//
//   factor, column k of the permuted matrix in turn: X = column k (zero on
//     the rest of the column's factor pattern); for each row j of U(:, k) in
//     KLU's order, u = X(j), U(j, k) = u, and X(i) = X(i) - L(i, j) u for the
//     rows i of L(:, j); then the pivot d = X(k) (0: singular), and
//     L(i, k) = X(i) / d;
//   solve: x = b in the row order; x(i) = x(i) - L(i, k) x(k) for k
//     upwards; x(k) = x(k) / d(k), x(i) = x(i) - U(i, k) x(k) for k
//     downwards; b in the column order = x.
//
// so that its factors and solutions are KLU's to the bit
// (tests/integrator/sparse_lu_test.cpp checks it on random matrices and on
// the model's), the fast mode keeps its digits, and nothing is analysed at
// run time. The block solve (several right-hand sides side by side, for the
// sensitivity vectors) runs the same operations from generated index
// tables.
//
// With --closed it writes zrb::closed::iteration_matrix_lu() for the closed
// vessel's pattern (zrb::closed::rate_jacobian_*). Where that pattern is the
// open system's, position for position (the sources' rows hold only their
// diagonal either way), the analysis and so the code would be the same:
// the file then hands out the open system's factorisation instead of a
// second copy of it.
#include <klu.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "network/model_state.h"
#include "network/rate_jacobian.h"

namespace {

// A Jacobian pattern in compressed columns (network/rate_jacobian.h).
struct Pattern {
  int nonzeros;
  const int* column_start;
  const int* rows;
};

const Pattern kOpen{zrb::rate_jacobian_nonzeros, zrb::rate_jacobian_column_start, zrb::rate_jacobian_rows};
const Pattern kClosed{zrb::closed::rate_jacobian_nonzeros, zrb::closed::rate_jacobian_column_start,
                      zrb::closed::rate_jacobian_rows};

bool same_pattern(const Pattern& a, const Pattern& b) {
  return a.nonzeros == b.nonzeros &&
         std::equal(a.column_start, a.column_start + zrb::NSPECIES + 1, b.column_start) &&
         std::equal(a.rows, a.rows + a.nonzeros, b.rows);
}

struct Analysis {
  int n = 0;
  std::vector<int> P, Q;                  // row and column order: row k of the permuted matrix is P[k]
  std::vector<std::vector<int>> l_rows;   // L(:, k) below the diagonal, in KLU's stored order
  std::vector<std::vector<int>> u_rows;   // U(:, k) above the diagonal, in KLU's stored order
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "gen_sparse_lu: %s\n", what.c_str());
  std::exit(1);
}

Analysis analyse(const Pattern& pattern) {
  const int n = zrb::NSPECIES;
  const int nz = pattern.nonzeros;
  std::vector<int> Ap(pattern.column_start, pattern.column_start + n + 1);
  std::vector<int> Ai(pattern.rows, pattern.rows + nz);
  std::vector<double> Ax(static_cast<std::size_t>(nz), 0.0);
  for (int j = 0; j < n; ++j)
    for (int p = Ap[j]; p < Ap[j + 1]; ++p)
      if (Ai[p] == j) Ax[p] = 1.0;
  klu_common common;
  klu_defaults(&common);
  common.btf = 0;
  common.ordering = 0;
  common.halt_if_singular = 1;
  common.scale = -1;
  klu_symbolic* symbolic = klu_analyze(n, Ap.data(), Ai.data(), &common);
  if (symbolic == nullptr) fail("KLU could not analyse the pattern");
  klu_numeric* numeric = klu_factor(Ap.data(), Ai.data(), Ax.data(), symbolic, &common);
  if (numeric == nullptr) fail("KLU could not factor the identity on the pattern");
  if (numeric->nblocks != 1 || symbolic->nblocks != 1) fail("KLU made more than one block");

  Analysis a;
  a.n = n;
  a.P.assign(numeric->Pnum, numeric->Pnum + n);
  a.Q.assign(symbolic->Q, symbolic->Q + n);
  for (int k = 0; k < n; ++k)
    if (a.P[static_cast<std::size_t>(k)] != a.Q[static_cast<std::size_t>(k)])
      fail("a pivot off the diagonal");
  // The factors as KLU stores them: column k of L at LUbx + Lip[k], Llen[k]
  // row indices (ints, padded to whole doubles) then the values; U likewise
  // without its diagonal (Udiag).
  const double* lu = static_cast<const double*>(numeric->LUbx[0]);
  auto units = [](int count) { return (count * static_cast<int>(sizeof(int)) + 7) / 8; };
  (void)units;
  a.l_rows.resize(static_cast<std::size_t>(n));
  a.u_rows.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const int* li = reinterpret_cast<const int*>(lu + numeric->Lip[k]);
    a.l_rows[static_cast<std::size_t>(k)].assign(li, li + numeric->Llen[k]);
    const int* ui = reinterpret_cast<const int*>(lu + numeric->Uip[k]);
    a.u_rows[static_cast<std::size_t>(k)].assign(ui, ui + numeric->Ulen[k]);
  }
  // The public copy of the factors must show the same patterns.
  std::vector<int> Lp(static_cast<std::size_t>(n) + 1), Li(static_cast<std::size_t>(numeric->lnz));
  std::vector<int> Up(static_cast<std::size_t>(n) + 1), Ui(static_cast<std::size_t>(numeric->unz));
  std::vector<double> Lx(static_cast<std::size_t>(numeric->lnz)), Ux(static_cast<std::size_t>(numeric->unz));
  if (!klu_extract(numeric, symbolic, Lp.data(), Li.data(), Lx.data(), Up.data(), Ui.data(),
                   Ux.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &common))
    fail("KLU could not hand out its factors");
  for (int k = 0; k < n; ++k) {
    std::set<int> l(Li.begin() + Lp[k], Li.begin() + Lp[k + 1]);
    std::set<int> u(Ui.begin() + Up[k], Ui.begin() + Up[k + 1]);
    l.erase(k);
    u.erase(k);
    const auto& ls = a.l_rows[static_cast<std::size_t>(k)];
    const auto& us = a.u_rows[static_cast<std::size_t>(k)];
    if (l != std::set<int>(ls.begin(), ls.end()) || u != std::set<int>(us.begin(), us.end()))
      fail("the stored factors and klu_extract's differ in column " + std::to_string(k));
  }
  klu_free_numeric(&numeric, &common);
  klu_free_symbolic(&symbolic, &common);
  return a;
}

// The generated file.
std::string generate(const Analysis& a, const Pattern& pattern, bool closed) {
  const int n = a.n;
  std::vector<int> pinv(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) pinv[static_cast<std::size_t>(a.P[static_cast<std::size_t>(k)])] = k;
  // Positions of the factors' values in one array: L by columns, then U by
  // columns, then the diagonal.
  std::map<std::pair<int, int>, int> l_at, u_at;  // (row, column) in the permuted order
  int count = 0;
  for (int k = 0; k < n; ++k)
    for (int i : a.l_rows[static_cast<std::size_t>(k)]) l_at[{i, k}] = count++;
  const int lnz = count;
  for (int k = 0; k < n; ++k)
    for (int i : a.u_rows[static_cast<std::size_t>(k)]) u_at[{i, k}] = count++;
  const int unz = count - lnz;
  const int diagonal = count;
  const int size = count + n;
  long long multiply_adds = 0;

  std::string out;
  auto line = [&out](const std::string& s) {
    out += s;
    out += '\n';
  };
  char buf[256];
  if (closed) {
    line("// Generated by tools/gen_sparse_lu.cpp --closed from the closed vessel's pattern of");
    line("// network/rate_jacobian.h and KLU's analysis of it. Do not edit: change the generator");
    line("// and rebuild.");
  } else {
    line("// Generated by tools/gen_sparse_lu.cpp from the pattern of network/rate_jacobian.h");
    line("// and KLU's analysis of it. Do not edit: change the generator and rebuild.");
  }
  line("//");
  std::snprintf(buf, sizeof buf, "// %d x %d, L %d and U %d entries off the diagonal.", n, n, lnz, unz);
  line(buf);
  line("#include \"network/iteration_matrix_lu.h\"");
  line("");
  line("#include <cmath>");
  line("");
  line("#include \"network/rate_jacobian.h\"");
  line("#include \"support/lanes.h\"");
  line("");
  line(closed ? "namespace zrb::closed {" : "namespace zrb {");
  line("namespace {");
  line("");
  std::snprintf(buf, sizeof buf, "constexpr int kN = %d;", n);
  line(buf);
  std::snprintf(buf, sizeof buf, "constexpr int kDiagonal = %d;  // the pivots d(k) at f[kDiagonal + k]", diagonal);
  line(buf);
  std::snprintf(buf, sizeof buf, "constexpr int kSize = %d;", size);
  line(buf);
  line("");

  // factor, element by element: within column k each element's whole
  // chain of updates is one expression, in KLU's order of the updates
  // (the j of U(:, k) in its stored, topological order), so that its value
  // stays in a register; the U values are locals for the chains after them.
  // The rows of L by row: (column, position), columns in U's order of the
  // column being factored.
  line("// The numeric factorisation of the matrix a (pattern order) into f.");
  line("bool factor(const double* __restrict a, double* __restrict f) {");
  for (int k = 0; k < n; ++k) {
    const int column = a.Q[static_cast<std::size_t>(k)];
    std::snprintf(buf, sizeof buf, "  {  // column %d (matrix column %d)", k, column);
    line(buf);
    std::map<int, int> given;  // permuted row -> position in a
    for (int p = pattern.column_start[column]; p < pattern.column_start[column + 1]; ++p)
      given[pinv[static_cast<std::size_t>(pattern.rows[p])]] = p;
    const std::vector<int>& ui = a.u_rows[static_cast<std::size_t>(k)];
    auto chain = [&](int i) {
      std::string e = given.count(i) ? "a[" + std::to_string(given[i]) + "]" : std::string("0.0");
      for (int j : ui) {
        const auto at = l_at.find({i, j});
        if (at == l_at.end()) continue;
        e += " - f[" + std::to_string(at->second) + "] * u" + std::to_string(j);
        ++multiply_adds;
      }
      return e;
    };
    for (int j : ui) {
      line("    const double u" + std::to_string(j) + " = " + chain(j) + ";");
      line("    f[" + std::to_string(u_at.at({j, k})) + "] = u" + std::to_string(j) + ";");
    }
    line("    const double d = " + chain(k) + ";");
    line("    if (d == 0.0) return false;");
    line("    f[" + std::to_string(diagonal + k) + "] = d;");
    for (int i : a.l_rows[static_cast<std::size_t>(k)])
      line("    f[" + std::to_string(l_at.at({i, k})) + "] = (" + chain(i) + ") / d;");
    line("  }");
  }
  line("  return true;");
  line("}");
  line("");

  // solve, element by element likewise: forward, x(i) takes the columns k
  // of L in increasing order; backward, the columns of U in decreasing order,
  // then its pivot.
  std::vector<std::vector<int>> l_by_row(static_cast<std::size_t>(n)), u_by_row(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    for (int i : a.l_rows[static_cast<std::size_t>(k)]) l_by_row[static_cast<std::size_t>(i)].push_back(k);
    for (int i : a.u_rows[static_cast<std::size_t>(k)]) u_by_row[static_cast<std::size_t>(i)].push_back(k);
  }
  line("// b = P^-1 b with the factors f.");
  line("void solve(const double* __restrict f, double* __restrict b) {");
  for (int i = 0; i < n; ++i) {
    std::string e = "b[" + std::to_string(a.P[static_cast<std::size_t>(i)]) + "]";
    for (int k : l_by_row[static_cast<std::size_t>(i)])  // increasing k
      e += " - f[" + std::to_string(l_at.at({i, k})) + "] * y" + std::to_string(k);
    line("  const double y" + std::to_string(i) + " = " + e + ";");
  }
  for (int i = n - 1; i >= 0; --i) {
    std::string e = "y" + std::to_string(i);
    std::vector<int> ks = u_by_row[static_cast<std::size_t>(i)];
    for (auto it = ks.rbegin(); it != ks.rend(); ++it)  // decreasing k
      e += " - f[" + std::to_string(u_at.at({i, *it})) + "] * x" + std::to_string(*it);
    line("  const double x" + std::to_string(i) + " = (" + e + ") / f[" + std::to_string(diagonal + i) + "];");
  }
  for (int k = 0; k < n; ++k) {
    std::snprintf(buf, sizeof buf, "  b[%d] = x%d;", a.Q[static_cast<std::size_t>(k)], k);
    line(buf);
  }
  line("}");
  line("");

  // tables for the block solve
  auto table = [&](const char* name, const std::vector<int>& v) {
    std::snprintf(buf, sizeof buf, "constexpr int %s[%zu] = {", name, v.size());
    line(buf);
    for (std::size_t s = 0; s < v.size(); s += 16) {
      std::string row = "   ";
      for (std::size_t t = s; t < v.size() && t < s + 16; ++t) row += " " + std::to_string(v[t]) + ",";
      line(row);
    }
    line("};");
  };
  std::vector<int> l_start{0}, l_row, l_value, u_start{0}, u_row, u_value;
  for (int k = 0; k < n; ++k) {
    for (int i : a.l_rows[static_cast<std::size_t>(k)]) {
      l_row.push_back(i);
      l_value.push_back(l_at.at({i, k}));
    }
    l_start.push_back(static_cast<int>(l_row.size()));
    for (int i : a.u_rows[static_cast<std::size_t>(k)]) {
      u_row.push_back(i);
      u_value.push_back(u_at.at({i, k}));
    }
    u_start.push_back(static_cast<int>(u_row.size()));
  }
  line("// The same operations for the block solve: the rows and the factors'");
  line("// positions of every column of L and U, in the order above.");
  table("kRowOrder", a.P);
  table("kColumnOrder", a.Q);
  table("kLowerStart", l_start);
  table("kLowerRow", l_row);
  table("kLowerValue", l_value);
  table("kUpperStart", u_start);
  table("kUpperRow", u_row);
  table("kUpperValue", u_value);
  line("");
  line("// W right-hand sides side by side, element i of right-hand side r at");
  line("// b[i W + r]: for each the operations of solve(), in its order.");
  line("template <class V, int W>");
  line("ZRB_LANE_INLINE void solve_lanes(const double* __restrict f, double* __restrict b, double* __restrict x) {");
  line("  constexpr int L = lane_width<V>;");
  line("  for (int k = 0; k < kN; ++k)");
  line("    for (int r = 0; r < W; r += L) store_lanes(x + k * W + r, load_lanes<V>(b + kRowOrder[k] * W + r));");
  line("  for (int k = 0; k < kN; ++k)");
  line("    for (int q = kLowerStart[k]; q < kLowerStart[k + 1]; ++q) {");
  line("      const V m = broadcast_lanes<V>(f[kLowerValue[q]]);");
  line("      double* const xi = x + kLowerRow[q] * W;");
  line("      for (int r = 0; r < W; r += L)");
  line("        store_lanes(xi + r, load_lanes<V>(xi + r) - m * load_lanes<V>(x + k * W + r));");
  line("    }");
  line("  for (int k = kN - 1; k >= 0; --k) {");
  line("    const V d = broadcast_lanes<V>(f[kDiagonal + k]);");
  line("    for (int r = 0; r < W; r += L) store_lanes(x + k * W + r, load_lanes<V>(x + k * W + r) / d);");
  line("    for (int q = kUpperStart[k]; q < kUpperStart[k + 1]; ++q) {");
  line("      const V m = broadcast_lanes<V>(f[kUpperValue[q]]);");
  line("      double* const xi = x + kUpperRow[q] * W;");
  line("      for (int r = 0; r < W; r += L)");
  line("        store_lanes(xi + r, load_lanes<V>(xi + r) - m * load_lanes<V>(x + k * W + r));");
  line("    }");
  line("  }");
  line("  for (int k = 0; k < kN; ++k)");
  line("    for (int r = 0; r < W; r += L) store_lanes(b + kColumnOrder[k] * W + r, load_lanes<V>(x + k * W + r));");
  line("}");
  line("");
  line("__attribute__((target(\"avx2\"))) void solve_block_avx2(const double* f, double* b, double* x) {");
  line("  solve_lanes<DoubleX4, 8>(f, b, x);");
  line("}");
  line("void solve_block_sse2(const double* f, double* b, double* x) { solve_lanes<DoubleX2, 8>(f, b, x); }");
  line("void solve_block_scalar(const double* f, double* b, double* x, int width) {");
  line("  for (int k = 0; k < kN; ++k)");
  line("    for (int r = 0; r < width; ++r) x[k * width + r] = b[kRowOrder[k] * width + r];");
  line("  for (int k = 0; k < kN; ++k)");
  line("    for (int q = kLowerStart[k]; q < kLowerStart[k + 1]; ++q)");
  line("      for (int r = 0; r < width; ++r)");
  line("        x[kLowerRow[q] * width + r] = x[kLowerRow[q] * width + r] - f[kLowerValue[q]] * x[k * width + r];");
  line("  for (int k = kN - 1; k >= 0; --k) {");
  line("    for (int r = 0; r < width; ++r) x[k * width + r] = x[k * width + r] / f[kDiagonal + k];");
  line("    for (int q = kUpperStart[k]; q < kUpperStart[k + 1]; ++q)");
  line("      for (int r = 0; r < width; ++r)");
  line("        x[kUpperRow[q] * width + r] = x[kUpperRow[q] * width + r] - f[kUpperValue[q]] * x[k * width + r];");
  line("  }");
  line("  for (int k = 0; k < kN; ++k)");
  line("    for (int r = 0; r < width; ++r) b[kColumnOrder[k] * width + r] = x[k * width + r];");
  line("}");
  line("");
  line("void solve_block(const double* f, double* b, int width, SimdPath path, double* x) {");
  line("  if (width == 8 && path == SimdPath::avx2) return solve_block_avx2(f, b, x);");
  line("  if (width == 8 && path == SimdPath::sse2) return solve_block_sse2(f, b, x);");
  line("  solve_block_scalar(f, b, x, width);");
  line("}");
  line("");
  line("}  // namespace");
  line("");
  line("const integrator::GeneratedLu& iteration_matrix_lu() {");
  line("  static const integrator::GeneratedLu lu{");
  line("      integrator::SparsePattern{NSPECIES, rate_jacobian_column_start, rate_jacobian_rows},");
  std::snprintf(buf, sizeof buf, "      kSize, %d, %lld.0, factor, solve, solve_block};", lnz + unz + n, multiply_adds);
  line(buf);
  line("  return lu;");
  line("}");
  line("");
  line(closed ? "}  // namespace zrb::closed" : "}  // namespace zrb");
  return out;
}

// The closed vessel's factorisation when its pattern is the open system's:
// the open system's own.
std::string open_factorisation_for_closed() {
  return "// Generated by tools/gen_sparse_lu.cpp --closed from the closed vessel's pattern of\n"
         "// network/rate_jacobian.h. Do not edit: change the generator and rebuild.\n"
         "//\n"
         "// The closed vessel's Jacobian pattern is the open system's, position for\n"
         "// position (the sources' rows hold only their diagonal in both), so KLU's\n"
         "// analysis and the generated factorisation are the open system's too.\n"
         "#include \"network/iteration_matrix_lu.h\"\n"
         "\n"
         "const zrb::integrator::GeneratedLu& zrb::closed::iteration_matrix_lu() {\n"
         "  return zrb::iteration_matrix_lu();\n"
         "}\n";
}

}  // namespace

int main(int argc, char** argv) {
  const bool closed = argc == 4 && std::strcmp(argv[1], "--closed") == 0;
  const int out = closed ? 2 : 1;
  if (argc != out + 2 || std::strcmp(argv[out], "--out") != 0) {
    std::fprintf(stderr, "usage: gen_sparse_lu [--closed] --out iteration_matrix_lu.cpp\n");
    return 2;
  }
  const Pattern& pattern = closed ? kClosed : kOpen;
  const std::string text = closed && same_pattern(kClosed, kOpen)
                               ? open_factorisation_for_closed()
                               : generate(analyse(pattern), pattern, closed);
  const char* path = argv[out + 1];
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
    fail(std::string("could not write ") + path);
  return 0;
}

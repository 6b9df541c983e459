// The analytic Jacobian of the rate equations, generated at build time from
// network/network.table by tools/gen_jacobian.py, for the fast mode's
// integrator (method flag 21 with a sparse factorisation).
//
// The pattern holds every position where df(i)/dy(k) can be non-zero, and
// the whole diagonal, in compressed columns: the rows of column k (from 0)
// are rate_jacobian_rows[rate_jacobian_column_start[k]] up to
// rate_jacobian_column_start[k + 1] - 1, increasing, from 0.
//
// rate_jacobian(K, Y, J) stores df(i)/dy(k) at every position of the
// pattern, in its order, for the rate block K (K(j) = K[j - 1], the removal
// K(902) = K[901]) and the 124 abundances Y. The rows of the held-fixed
// sources are exactly 0. No state, no allocation.
//
// zrb::closed holds the same for the closed vessel's rate equations
// (odes1.h), generated with --closed: the sources' rows hold
// df(i)/dy(i) = -L(i); only species 1's row stays 0.
#pragma once

#include "network/model_state.h"

namespace zrb {

extern const int rate_jacobian_nonzeros;
extern const int rate_jacobian_column_start[NSPECIES + 1];
extern const int rate_jacobian_rows[];

void rate_jacobian(const double* K, const double* y, double* J);

namespace closed {

extern const int rate_jacobian_nonzeros;
extern const int rate_jacobian_column_start[NSPECIES + 1];
extern const int rate_jacobian_rows[];

void rate_jacobian(const double* K, const double* y, double* J);

}  // namespace closed
}  // namespace zrb

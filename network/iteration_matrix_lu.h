// The fast mode's sparse LU of the iteration matrix P = I - hel J on the
// network's Jacobian pattern (rate_jacobian.h), generated at build time as
// straight-line code by tools/gen_sparse_lu.cpp from KLU's analysis of the
// pattern (its fill-reducing order, every pivot on the diagonal): the
// arithmetic of KLU's refactorisation and solve, in their order, without
// KLU's bookkeeping and without an analysis at run time. SparseLu
// (integrator/sparse_lu.h) runs it when made with it.
#pragma once

#include "integrator/sparse_lu.h"

namespace zrb {

const integrator::GeneratedLu& iteration_matrix_lu();

}  // namespace zrb

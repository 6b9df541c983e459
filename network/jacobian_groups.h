// Structurally orthogonal column groups of the Jacobian's pattern
// (rate_jacobian.h), generated at build time from network/network.table by
// tools/gen_jacobian_groups.py: no row of the pattern holds two columns of
// one group, and row i of the right-hand side reads only the abundances of
// its row of the pattern, so a finite-difference Jacobian may perturb every
// column of a group in one evaluation, each column's difference keeping the
// bits it has when its column is perturbed alone.
//
// Group g (from 0) holds the columns (from 0) jacobian_group_columns[
// jacobian_group_start[g]] .. [jacobian_group_start[g + 1] - 1]; every one
// of the 124 columns is in exactly one group.
//
// zrb::closed: the groups of the closed vessel's pattern (generated with
// --closed), for its finite-difference Jacobian.
#pragma once

namespace zrb {

extern const int jacobian_group_count;
extern const int jacobian_group_start[];
extern const int jacobian_group_columns[];

namespace closed {

extern const int jacobian_group_count;
extern const int jacobian_group_start[];
extern const int jacobian_group_columns[];

}  // namespace closed
}  // namespace zrb

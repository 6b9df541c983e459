// The model state shared by the driver, the right-hand side and the
// integrator: the species vector Y and the rate block bl1.
//
// Both are numbered from 1, because the numbers are the contract with the
// input files: species i is record i of the species file, and K(j) is the
// rate coefficient of record j of the reaction file.
#pragma once

#include "network/network_size.h"

namespace zrb {

constexpr int BL1_SIZE = 1024;  // elements 1..892 rates, 902 removal

// The rate block: one process-wide block of doubles, zero at program start.
// Written by the rate stage, read-only from the first integrator call on.
struct RateBlock {
  double element[BL1_SIZE];
};
extern RateBlock bl1;

// K(j): element j of bl1.
inline double& K(int j) { return bl1.element[j - 1]; }

// The species vector: 124 abundances in the units of the species file. The
// driver owns the one instance; the integrator advances it in place through
// data(), and the right-hand side reads it.
struct SpeciesVector {
  double y[NSPECIES];
  double& operator()(int i) { return y[i - 1]; }
  double operator()(int i) const { return y[i - 1]; }
  double* data() { return y; }
  const double* data() const { return y; }
};

}  // namespace zrb

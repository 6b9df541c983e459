// The size of the network, the numbers every layer above shares: species
// are numbered 1..NSPECIES (the records of the species file), reactions
// 1..NREACTIONS (the records of the reaction file), and K_REMOVAL is the
// number of the removal coefficient beside them.
#pragma once

namespace zrb {

constexpr int NSPECIES = 124;   // NEQ handed to the integrator
constexpr int NREACTIONS = 892;
constexpr int K_REMOVAL = 902;  // first-order removal of gas-phase methane

}  // namespace zrb

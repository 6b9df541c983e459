// The network of network/network.table, expanded reaction by reaction, as
// plain data: for the tests, and for the library's description of the
// network (the right-hand side itself is the generated odes1). The data are
// generated at build time by tools/gen_network_view.py from the same table
// and the same expansion as odes1.
#pragma once

#include "network/network_size.h"

namespace zrb::expanded {

// source: a reservoir held at its initial abundance (derivative exactly 0);
// surface: an adsorbed species; gas: the gas-phase partner of a surface species.
enum class Phase { source, surface, gas };

// Reaction j: R1 [+ R2] -> P1 [+ P2], species indices from 1; an unused
// second slot holds 0.
struct Reaction {
  int reactant_count;
  int reactant[2];
  int product_count;
  int product[2];
};

struct Species {
  const char* name;     // the name the example input files give it
  const char* formula;  // "" for the desorption co-reactant, species 1
  Phase phase;
  int c12, c13, h, d, o;  // atoms of each element
  int counterpart;        // 13C counterpart of a 12C species, else 0
  bool gas_methane;       // member of the gas-phase methane set (removed at K(902))

  bool held_fixed() const { return phase == Phase::source; }
};

const Reaction& reaction(int j);  // j = 1..NREACTIONS
const Species& species(int i);    // i = 1..NSPECIES

}  // namespace zrb::expanded

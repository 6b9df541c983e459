// The chemical steps of the network, each reaction's isotope variant and its
// 13C mirror, as constant data.
//
// A step is the set of reactions that are one reaction once the isotopes are
// stripped (13C counted as C, D as H, labels dropped, the desorption
// co-reactant left out): "CH2 + H -> CH3" holds all 40 isotope variants of
// that addition, "methane exchange" the forward, reverse and 12C/13C cross
// exchanges together. The mirror of a reaction is the reaction with 12C and
// 13C exchanged in every species and the labels kept; a reaction without
// carbon is its own mirror.
//
// Generated at build time by tools/gen_network_steps.py from
// network/network.table through the classification of tools/zrb_steps.py,
// which also writes docs/network.md.
#pragma once

#include "network/network_size.h"

namespace zrb::network {

constexpr int NSTEPS = 15;  // the generated data fail to compile if the table gives another count

struct Step {
  const char* name;      // "CH2 + H -> CH3", "methane desorption", ...
  const char* stripped;  // the stripped reaction, e.g. "CH4 -> CH4(g)"
  int reverse;           // the step of the stripped reaction read backwards, 0 if none
  int reaction_count;
  const int* reactions;  // its reaction numbers, increasing
};

struct ReactionStep {
  int step;              // 1..NSTEPS
  // "12C; D added; CH2 + D -> CH2Da": carbon, the atoms that move, the
  // reaction with labelled species; unique within the step.
  const char* variant;
  int mirror;            // the 13C mirror's reaction number (itself without carbon)
  bool has_deuterium;    // some reactant or product holds a D atom
  bool has_carbon13;     // some reactant or product holds a 13C atom
};

// Steps are numbered 1..NSTEPS in the order of their first reactions.
const Step& step(int s);
// j = 1..NREACTIONS.
const ReactionStep& reaction_step(int j);

}  // namespace zrb::network

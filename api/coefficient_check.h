// The coefficients a library run integrates, checked before the first
// integrator call: a rate coefficient is a rate per unit of reactant, so a
// negative one makes species vanish into negative abundances while the run
// reports success, and one that is not finite (an overflow of the rate
// stage at an extreme setting, a tunnelling correction at a zero barrier)
// ends in a corrector failure that names nothing. Either is refused with
// the reaction, its value and where the rate stage took it from.
//
// The program does not make this check on its own files: it reports such a
// coefficient in its rate report (NaN, Infinity or a negative number) and
// goes on, as it always has.
#pragma once

#include "api/zrb_surface.h"
#include "network/model_state.h"

namespace zrb {

// InputError naming the first coefficient of K(1..892), K(902) that is
// negative or not finite. `from_table`: the caller handed the rates in a
// rate table (whose K it may have changed) rather than the rate stage
// computing them from the inputs.
void check_coefficients(const RateBlock& K, const Inputs& inputs, bool from_table);

}  // namespace zrb

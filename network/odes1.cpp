/*
 * Forwards the integrator's callback to rate_equations; zrb::bl1 must hold the coefficients
 * beforehand.
 */
#include "network/odes1.h"

#include "network/model_state.h"

extern "C" void odes1(int* /*neq*/, double* /*t*/, double* y, double* ydot) {
  zrb::rate_equations(zrb::bl1.element, y, ydot);
}

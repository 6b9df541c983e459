// Weighted root-mean-square norm, the measure of every error, correction
// and step-size estimate of the integrator.
#pragma once

namespace zrb::integrator {

// sqrt( (sum over i of (v(i) * w(i))^2) / n ), summed in index order. The
// integrator passes the reciprocals of the error weights as w.
double dvnorm(int n, const double* v, const double* w);

}  // namespace zrb::integrator

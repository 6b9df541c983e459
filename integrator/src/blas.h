// The four level-1 BLAS routines the LU factorisations and solves use,
// taken from the system's BLAS (the reference BLAS unless the build selects
// another). They are Fortran routines: the symbols carry a trailing
// underscore and every argument is passed by reference. The integrator only
// ever uses unit stride, so the helpers below fix it.
#pragma once

extern "C" {
int idamax_(const int* n, const double* dx, const int* incx);
void dscal_(const int* n, const double* da, double* dx, const int* incx);
void daxpy_(const int* n, const double* da, const double* dx, const int* incx,
            double* dy, const int* incy);
double ddot_(const int* n, const double* dx, const int* incx, const double* dy,
             const int* incy);
}

namespace zrb::integrator::blas {

inline constexpr int kUnitStride = 1;

// Position (from 1) of the first element of largest absolute value; 0 when n < 1.
inline int idamax(int n, const double* x) { return idamax_(&n, x, &kUnitStride); }

// x = a * x
inline void dscal(int n, double a, double* x) { dscal_(&n, &a, x, &kUnitStride); }

// y = y + a * x
inline void daxpy(int n, double a, const double* x, double* y) {
  daxpy_(&n, &a, x, &kUnitStride, y, &kUnitStride);
}

// x . y
inline double ddot(int n, const double* x, const double* y) {
  return ddot_(&n, x, &kUnitStride, y, &kUnitStride);
}

}  // namespace zrb::integrator::blas

// Saving and restoring the state block, so that a caller can interleave
// several problems: save after a call of one, restore before the next call
// of the same.
#include "integrator/dlsode.h"
#include "integrator/dls001.h"

extern "C" void dsrcom(double* rsav, int* isav, int* job) {
  using zrb::integrator::dls001;
  int r = 0;
  int i = 0;
  if (*job == 1) {
    zrb::integrator::for_each_element(
        dls001, [&](double& v) { rsav[r++] = v; }, [&](int& v) { isav[i++] = v; });
  } else if (*job == 2) {
    zrb::integrator::for_each_element(
        dls001, [&](double& v) { v = rsav[r++]; }, [&](int& v) { v = isav[i++]; });
  }
}

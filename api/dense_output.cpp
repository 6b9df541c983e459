// A run's dense output, evaluated as the integrator interpolates.
#include "api/zrb_surface.h"
#include "driver/dense_output.h"

namespace zrb {

static_assert(DenseOutput::COLUMNS == driver::DenseOutput::COLUMNS, "the integrator's Nordsieck columns");

double DenseOutput::value(std::size_t n, std::size_t k, double t) const {
  const std::size_t m = species.size();
  return driver::dense_value(history.data() + n * COLUMNS * m, m, step_end[n], scale[n], order[n], k, t);
}

}  // namespace zrb

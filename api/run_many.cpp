// Runs side by side: each case in its own run object on a thread of a
// small pool; nothing is shared between runs but the immutable inputs.
#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "api/zrb_surface.h"

namespace zrb {

std::vector<CaseOutcome> run_many(const std::vector<RunCase>& cases, int threads) {
  std::vector<CaseOutcome> outcomes(cases.size());
  unsigned n = threads > 0 ? static_cast<unsigned>(threads) : std::thread::hardware_concurrency();
  n = std::max(1u, std::min<unsigned>(n, static_cast<unsigned>(cases.size())));
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t k = next++; k < cases.size(); k = next++) {
      const RunCase& c = cases[k];
      try {
        outcomes[k].result = try_run(c.inputs, c.options, c.rates.get());
      } catch (const std::exception& e) {
        outcomes[k].error = e.what();
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < n; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  return outcomes;
}

}  // namespace zrb

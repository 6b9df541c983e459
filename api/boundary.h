// The library's public types against the driver's own: the same fields in
// the same order, converted field by field where a value crosses between
// the library and the driver (static_asserts in api/boundary.cpp keep the
// two in step).
#pragma once

#include "api/zrb_surface.h"
#include "driver/exit_status.h"
#include "driver/integrator_restarts.h"
#include "driver/isotope_results.h"
#include "driver/rate_report.h"
#include "driver/reaction_file.h"
#include "driver/source_values.h"

namespace zrb {

ExitStatus public_status(driver::ExitStatus s);
IsotopeValues public_values(const driver::IsotopeValues& v);
SourceValues public_values(const driver::SourceValues& v);
ReactionValues public_values(const driver::ReactionValues& v);
driver::ReactionValues driver_values(const ReactionValues& v);
ReactionRecord public_record(const driver::ReactionRecord& r);
RestartRecord public_record(const driver::RestartRecord& r);
driver::ReactionRecord driver_record(const ReactionRecord& r);

}  // namespace zrb

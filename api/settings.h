// Setting and reading one run setting of a driver::RunSettings record by its entry
// in the setting table (api/zrb_surface.h).
#pragma once

#include "api/zrb_surface.h"
#include "driver/run_settings.h"

namespace zrb {

// Sets the value; an InputError names the setting and what it must be
// when the run-inputs file could not hold the value.
void set_setting(driver::RunSettings& s, const SettingInfo& info, const SettingValue& value);

SettingValue get_setting(const driver::RunSettings& s, const SettingInfo& info);

}  // namespace zrb

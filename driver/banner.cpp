/*
 * Writes a fixed block of text to the given console, one free-form line per array entry, top to
 * bottom; the blank entries make the spacing.
 */
#include "driver/banner.h"

#include "support/console.h"

namespace zrb::driver {

void print_banner(Console& console) {
  static const char* const lines[] = {
      " ",
      "ZRB_surface:",
      "  ",
      " Surface-mediated CH4 formation with",
      " isotopologue abundances....",
      " ",
      " 13C is now included. ",
      " ",
      " Requires ZRBX.specs, ZRBXrxns.rates,",
      "  and surface_inputs.dat as inputs",
  };
  for (const char* text : lines) FreeLine().text(text).emit(console);
}

}  // namespace zrb::driver

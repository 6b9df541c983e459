/*
 * Copies text byte by byte into a bounded buffer, spelling out what is not printable ASCII.
 */
#include "driver/shown_text.h"

#include <cstdio>
#include <cstring>

namespace zrb::driver {

std::size_t shown_text(const char* text, std::size_t n, char* out, std::size_t cap) {
  std::size_t k = 0;
  if (cap == 0) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char item[8];
    if (c >= 0x20 && c <= 0x7e) {
      item[0] = static_cast<char>(c);
      item[1] = '\0';
    } else if (c == '\t') {
      std::strcpy(item, "<TAB>");
    } else if (c == '\r') {
      std::strcpy(item, "<CR>");
    } else {
      std::snprintf(item, sizeof item, "<0x%02X>", c);
    }
    const std::size_t len = std::strlen(item);
    // Stopping at equality leaves room for the terminator: a leading tab needs five characters, so
    // it fits cap 6 but not cap 5.
    if (k + len >= cap) break;
    std::memcpy(out + k, item, len);
    k += len;
  }
  out[k] = '\0';
  return k;
}

}  // namespace zrb::driver

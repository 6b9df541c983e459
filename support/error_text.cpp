#include "support/error_text.h"

#include <string.h>

#include <cstdio>

#include "support/file_open.h"

namespace zrb {

const char* error_text(int error, char* buf, unsigned long size) {
  if (const char* refused = not_regular_text(error)) return refused;
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  // The GNU form returns the text, which may or may not be in buf.
  return strerror_r(error, buf, size);
#else
  if (strerror_r(error, buf, size) != 0) std::snprintf(buf, size, "error %d", error);
  return buf;
#endif
}

}  // namespace zrb

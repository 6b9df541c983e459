/*
 * Builds the path in the caller's buffer with snprintf, which never writes more than cap bytes.
 */
#include "support/paths.h"

#include <cstdio>
#include <cstring>

namespace zrb {

void join_path(const char* dir, const char* name, char* out, std::size_t cap) {
  const bool here = dir == nullptr || dir[0] == '\0' || std::strcmp(dir, ".") == 0;
  if (here || name[0] == '/') {
    std::snprintf(out, cap, "%s", name);
    return;
  }
  const std::size_t n = std::strlen(dir);
  // Both "run" and "run/" with "a.dat" give "run/a.dat".
  const bool has_slash = n > 0 && dir[n - 1] == '/';
  std::snprintf(out, cap, "%s%s%s", dir, has_slash ? "" : "/", name);
}

}  // namespace zrb

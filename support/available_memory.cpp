#include "support/available_memory.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace zrb {
namespace {

constexpr std::uint64_t kUnknown = UINT64_MAX;

// The first number of a one-line file (a cgroup limit or usage); kUnknown
// when the file is missing or says "max".
std::uint64_t file_number(const char* path) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return kUnknown;
  unsigned long long v = 0;
  const bool read = std::fscanf(f, "%llu", &v) == 1;
  std::fclose(f);
  return read ? static_cast<std::uint64_t>(v) : kUnknown;
}

// The value in kB of the line "name: value kB" of a /proc file, in bytes.
std::uint64_t proc_field_kb(const char* path, const char* name) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return kUnknown;
  char line[256];
  std::uint64_t bytes = kUnknown;
  const std::size_t n = std::strlen(name);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
      unsigned long long kb = 0;
      if (std::sscanf(line + n + 1, "%llu", &kb) == 1) bytes = static_cast<std::uint64_t>(kb) * 1024;
      break;
    }
  }
  std::fclose(f);
  return bytes;
}

// Room under a limit already partly used; kUnknown when the limit is.
std::uint64_t room(std::uint64_t limit, std::uint64_t used) {
  if (limit == kUnknown) return kUnknown;
  if (used == kUnknown) return limit;
  return used >= limit ? 0 : limit - used;
}

}  // namespace

std::uint64_t available_memory() {
  std::uint64_t least = proc_field_kb("/proc/meminfo", "MemAvailable");
  auto take = [&](std::uint64_t v) {
    if (v < least) least = v;
  };
  // The control group this process is in (a container's own is at the root
  // of its view of the hierarchy).
  take(room(file_number("/sys/fs/cgroup/memory.max"), file_number("/sys/fs/cgroup/memory.current")));
  take(room(file_number("/sys/fs/cgroup/memory/memory.limit_in_bytes"),
            file_number("/sys/fs/cgroup/memory/memory.usage_in_bytes")));
  struct rlimit as;
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
    take(room(static_cast<std::uint64_t>(as.rlim_cur), proc_field_kb("/proc/self/status", "VmSize")));
  return least;
}

bool fits_in_memory(double bytes) {
  constexpr double kAlwaysThere = 256.0 * 1024 * 1024;
  return bytes < kAlwaysThere || bytes <= static_cast<double>(available_memory());
}

std::string byte_size_text(double bytes) {
  static const char* const units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
  int u = 0;
  while (bytes >= 999.5 && u < 6) {
    bytes /= 1000.0;
    ++u;
  }
  char text[48];
  if (u == 0)
    std::snprintf(text, sizeof text, "%.0f bytes", bytes);
  else
    std::snprintf(text, sizeof text, bytes < 9.995 ? "%.2f %s" : bytes < 99.95 ? "%.1f %s" : "%.0f %s",
                  bytes, units[u]);
  return text;
}

}  // namespace zrb

// How much memory a request may still take, for refusing one that cannot
// fit before anything is allocated (a run's result of millions of rows, the
// work arrays of a large problem), instead of failing half-way through or
// being ended by the kernel's out-of-memory killer.
#pragma once

#include <cstdint>
#include <string>

namespace zrb {

// Bytes this process can still allocate without swapping, as the system
// reports it: the least of the memory available to new allocations
// (/proc/meminfo MemAvailable), the room left under the memory limit of
// the process's control group (cgroup v2 memory.max or v1
// memory.limit_in_bytes, less what is in use) and under its address-space
// limit (RLIMIT_AS, less what is mapped). UINT64_MAX when none is known.
std::uint64_t available_memory();

// Whether `bytes` more can be allocated: at once for requests below 256 MiB
// (which any machine this runs on has, so that the ordinary run does not
// read /proc for every run of an ensemble), else against available_memory.
bool fits_in_memory(double bytes);

// A byte count for a message: "820 bytes", "12.2 MB", "34.4 GB" (powers of
// 1000, three significant figures).
std::string byte_size_text(double bytes);

}  // namespace zrb

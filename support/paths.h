// Paths of the files a run reads and writes, relative to the directory the
// run works in. The program works in the current directory; a library run
// names its own, and nothing process-wide (the working directory) changes.
#pragma once

#include <cstddef>

namespace zrb {

// Room for a joined path; longer paths are cut (and then fail to open).
constexpr std::size_t PATH_CAPACITY = 4096;

// dir/name into out (terminated). name alone when dir is null, empty or
// ".", or when name is absolute, so the program's messages name its files
// as before.
void join_path(const char* dir, const char* name, char* out, std::size_t cap);

}  // namespace zrb

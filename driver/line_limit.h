// The longest line the input readers take. Records are under a hundred
// characters and comments in the run-inputs file a few hundred at most; a
// line that has not ended after a mebibyte is no text a user means (a link
// to /dev/zero, a binary file, a stream that never sends a line feed), and
// reading on to its end might never finish.
#pragma once

#include <cstddef>

namespace zrb::driver {

// Characters of one line, its line feed not counted.
constexpr std::size_t MAX_LINE_LENGTH = 1048576;

}  // namespace zrb::driver

// How an error message shows the text of a value it could not read: a
// printable ASCII character as it is, a tab as <TAB>, a carriage return as
// <CR> and any other byte as <0xNN>. A tab, a byte-order mark or a stray
// byte of another encoding is what usually makes such a value unreadable,
// and on a terminal it would look like a blank or like nothing.
#pragma once

#include <cstddef>

namespace zrb::driver {

// Writes the shown form of text[0..n-1] to out (at most cap - 1
// characters, always terminated); a byte whose shown form no longer fits
// ends it. Returns the number of characters written.
std::size_t shown_text(const char* text, std::size_t n, char* out, std::size_t cap);

}  // namespace zrb::driver

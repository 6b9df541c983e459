/*
 * Builds console lines in a fixed buffer and delivers each one either to a file descriptor or to a
 * string in memory. FreeLine gathers items, formatting reals through shortest_real, and emit
 * passes the result to Console::line, which appends the line feed itself or leaves that to
 * write_line.
 */
#include "support/console.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace zrb {

bool write_line(int fd, const char* text, std::size_t n) {
  char stack[1024];
  const char* out = text;
  std::size_t len = n;
  // The line feed needs a byte too: 1023 characters still go out in one write, 1024 take two.
  bool newline_separate = n + 1 > sizeof stack;
  if (!newline_separate) {
    std::memcpy(stack, text, n);
    stack[n] = '\n';
    out = stack;
    len = n + 1;
  }
  // A write may accept only part of the data, so the loop resumes after the bytes taken.
  while (len > 0) {
    ssize_t w = ::write(fd, out, len);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += w;
    len -= static_cast<std::size_t>(w);
  }
  if (newline_separate) return write_line(fd, "", 0);
  return true;
}

bool Console::line(const char* text, std::size_t n) {
  if (text_ != nullptr) {
    text_->append(text, n);
    text_->push_back('\n');
    return true;
  }
  const bool written = write_line(fd_, text, n);
  // Later failures leave error_ alone, so it keeps the first cause.
  if (!written && ok_) {
    ok_ = false;
    error_ = errno;
  }
  return written;
}

bool Console::line(const char* text) { return line(text, std::strlen(text)); }

std::size_t shortest_real(double v, char* out) {
  if (std::isnan(v)) {
    std::memcpy(out, "NaN", 3);
    return 3;
  }
  if (std::isinf(v)) {
    const char* s = v > 0 ? "Infinity" : "-Infinity";
    std::size_t n = std::strlen(s);
    std::memcpy(out, s, n);
    return n;
  }
  auto r = std::to_chars(out, out + 32, v);
  std::size_t n = static_cast<std::size_t>(r.ptr - out);
  bool has_mark = false;
  for (std::size_t i = 0; i < n; ++i)
    if (out[i] == '.' || out[i] == 'e') has_mark = true;
  // 5 becomes "5.0", while "1e+05" stays as it is.
  if (!has_mark) {
    out[n++] = '.';
    out[n++] = '0';
  }
  return n;
}

FreeLine::FreeLine() : n_(1), first_item_(true) { buf_[0] = ' '; }

void FreeLine::item(const char* s, std::size_t n) {
  if (!first_item_ && n > 0 && buf_[n_ - 1] != ' ' && s[0] != ' ' && n_ < kCapacity)
    buf_[n_++] = ' ';
  std::size_t room = kCapacity - n_;
  // Text beyond the capacity is dropped: with 510 characters held, a separating blank leaves room
  // for one more.
  std::size_t take = n < room ? n : room;
  std::memcpy(buf_ + n_, s, take);
  n_ += take;
  first_item_ = false;
}

FreeLine& FreeLine::text(const char* s) { return text(s, std::strlen(s)); }

FreeLine& FreeLine::text(const char* s, std::size_t n) {
  item(s, n);
  return *this;
}

FreeLine& FreeLine::integer(long long v) {
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  item(tmp, static_cast<std::size_t>(r.ptr - tmp));
  return *this;
}

FreeLine& FreeLine::real(double v) {
  char tmp[40];
  item(tmp, shortest_real(v, tmp));
  return *this;
}

bool FreeLine::emit(Console& console) { return console.line(buf_, n_); }

}  // namespace zrb

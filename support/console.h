// Console output. Every line the model or its integrator prints goes through
// here as one write of the whole line to standard output, so that lines of
// the two never interleave out of order, nothing is buffered when the
// process stops, and nothing is allocated.
#pragma once

#include <cstddef>

namespace zrb {

// Writes text[0..n-1] and a line feed to the file descriptor as one write.
// Returns false if the write failed.
bool write_line(int fd, const char* text, std::size_t n);

// The same, to standard output.
bool console_line(const char* text, std::size_t n);
bool console_line(const char* text);

// A free-form console line: one leading blank, then the items in order. A
// blank is put between two neighbouring items unless one of them already
// has a blank at that side. Reals are written in their shortest form that
// reads back to the same double (with ".0" added to a whole number), so the
// console never hides a digit of a setting.
class FreeLine {
 public:
  FreeLine();
  FreeLine& text(const char* s);
  FreeLine& text(const char* s, std::size_t n);
  FreeLine& integer(long long v);
  FreeLine& real(double v);
  // Writes the line to standard output.
  bool emit();
  // The line built so far, without the line feed.
  const char* data() const { return buf_; }
  std::size_t size() const { return n_; }

 private:
  void item(const char* s, std::size_t n);
  static constexpr std::size_t kCapacity = 512;
  char buf_[kCapacity];
  std::size_t n_;
  bool first_item_;
};

// Shortest decimal form of a double that reads back exactly, as written by
// FreeLine::real. Writes at most 32 characters; returns the count.
std::size_t shortest_real(double v, char* out);

}  // namespace zrb

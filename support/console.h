// Console output. Every line the model or its integrator prints goes
// through a Console: the program's is standard output, a library run's is
// a text in memory. A line goes out as one write of the whole line, so that
// lines of the model and of the integrator never interleave out of order
// and nothing is left in a buffer when the process stops; building a line
// allocates nothing.
#pragma once

#include <cstddef>
#include <string>

namespace zrb {

// Writes text[0..n-1] and a line feed to the file descriptor as one write
// (two for a line longer than 1 KiB). Returns false if the write failed.
bool write_line(int fd, const char* text, std::size_t n);

// Where one run's console lines go.
class Console {
 public:
  // Lines written to a file descriptor (1, standard output, for the program).
  explicit Console(int fd = 1) : fd_(fd) {}
  // Lines appended to *text, each with its line feed. The caller reserves
  // room in advance where appending must not allocate.
  explicit Console(std::string* text) : text_(text) {}

  bool line(const char* text, std::size_t n);
  bool line(const char* text);

  // True while every line so far was written in full; error() is the errno
  // of the first line that was not.
  bool ok() const { return ok_; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  std::string* text_ = nullptr;
  bool ok_ = true;
  int error_ = 0;
};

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
  // Writes the line to the console.
  bool emit(Console& console);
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

// Captures what a piece of code writes to file descriptor 1. The integrator
// writes its messages with write(2), one call per line, so the capture works
// at the descriptor level: fd 1 is pointed at a temporary file for the call.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

template <class Fn>
std::string capture_stdout(Fn&& fn) {
  std::fflush(stdout);
  std::FILE* tmp = std::tmpfile();
  const int saved = ::dup(1);
  ::dup2(::fileno(tmp), 1);
  fn();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  std::string text;
  std::rewind(tmp);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) text.append(buf, n);
  std::fclose(tmp);
  return text;
}

// The text split into lines (without their line feeds).
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace testing_support

// The text of an errno value for a message. Unlike strerror, safe when
// several runs report errors at the same time from different threads. The
// codes of a refused file (support/file_open.h) have texts of their own.
#pragma once

namespace zrb {

// Writes the text into buf (at least 128 characters recommended) and
// returns a pointer to it (or to a static text of the C library).
const char* error_text(int error, char* buf, unsigned long size);

// The same, in a buffer that lives as long as this object; for building
// one message.
class ErrorText {
 public:
  explicit ErrorText(int error) : text_(error_text(error, buf_, sizeof buf_)) {}
  const char* c_str() const { return text_; }

 private:
  char buf_[128];
  const char* text_;
};

}  // namespace zrb

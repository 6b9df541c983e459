/*
 * Gives the fuzz targets a scratch directory, checks that abort, and a second reading of numeric
 * fields built on strtod and strtoll. The directory has to be entered before write_bytes, which
 * opens its name relative to the working directory. records_of and record_columns cut a field out
 * of the raw bytes, a reference reader turns it into a value, and the require functions judge the
 * comparison. Only reads_back goes through the program's own parser.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>

#include "support/field_input.h"

namespace zrb_fuzz {
namespace {

// Empty until the directory exists; an atexit handler takes no arguments, so the path reaches it
// through here.
std::string private_directory;

// Returning 0 keeps nftw walking, so an entry that cannot be removed does not stop the rest.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  return 0;
}

// Deepest entries first, links not followed: the directory and only what
// the targets wrote into it.
void remove_private_directory() {
  if (private_directory.empty()) return;
  nftw(private_directory.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

void enter_private_directory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zrb-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place and returns a pointer into pattern, so the path is copied
  // before pattern goes out of scope.
  char* dir = mkdtemp(pattern.data());
  require(dir != nullptr, "cannot make a private directory");
  private_directory = dir;
  require(chdir(dir) == 0, "cannot enter the private directory");
  // abort() skips atexit handlers, so after a broken invariant the directory and its last input
  // file stay on disk.
  std::atexit(remove_private_directory);
  int null = open("/dev/null", O_WRONLY);
  require(null >= 0 && dup2(null, STDOUT_FILENO) >= 0, "cannot silence standard output");
  close(null);
}

void write_bytes(const char* name, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  require(f != nullptr, "cannot create the input file");
  // An empty input still leaves an empty file, without handing fwrite a pointer that may be null.
  require(size == 0 || std::fwrite(data, 1, size, f) == size, "cannot write the input file");
  require(std::fclose(f) == 0, "cannot close the input file");
}

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void require_same_bits(double a, double b, const char* what) {
  // Comparing bytes tells 0.0 from -0.0, which == would take as equal.
  if (std::memcmp(&a, &b, sizeof a) == 0) return;
  std::fprintf(stderr, "invariant broken: %s: %.17g (%a) differs from %.17g (%a)\n", what, a, a,
               b, b);
  std::abort();
}

std::vector<std::string> records_of(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> records;
  std::size_t start = 0;
  while (start < size) {
    const void* nl = std::memchr(data + start, '\n', size - start);
    // A last line without a line feed runs to the end of the data, while a final line feed adds no
    // empty record: "a\r\nb" and "a\r\nb\n" both give "a" and "b".
    std::size_t end = nl ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nl) - data) : size;
    std::string line(reinterpret_cast<const char*>(data) + start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    records.push_back(line);
    start = end + 1;
  }
  return records;
}

std::string record_columns(const std::string& line, int first, int width) {
  std::string field(static_cast<std::size_t>(width), ' ');
  for (int c = 0; c < width; ++c) {
    std::size_t i = static_cast<std::size_t>(first - 1 + c);
    if (i < line.size()) field[static_cast<std::size_t>(c)] = line[i];
  }
  return field;
}

bool reference_real(const std::string& field, int implied_decimals, double* value, bool* overflow) {
  if (overflow != nullptr) *overflow = false;
  std::string s;
  for (char c : field)
    if (c != ' ') s += c;
  if (s.size() >= 160) return false;
  if (s.empty()) {
    *value = 0.0;
    return true;
  }
  // Split into sign, mantissa and exponent text, then check each part.
  std::size_t i = 0;
  std::string sign;
  if (s[0] == '+' || s[0] == '-') sign = s.substr(0, 1), i = 1;
  std::size_t mantissa_end = s.find_first_not_of("0123456789.", i);
  if (mantissa_end == std::string::npos) mantissa_end = s.size();
  std::string mantissa = s.substr(i, mantissa_end - i);
  std::string rest = s.substr(mantissa_end);
  const std::size_t points = static_cast<std::size_t>(std::count(mantissa.begin(), mantissa.end(), '.'));
  // Equal sizes mean no digit at all: an empty mantissa (0 and 0) or a lone point (1 and 1).
  if (points > 1 || mantissa.size() == points) return false;
  std::string exponent;
  if (!rest.empty()) {
    std::size_t j = 0;
    // strtod does not know D, so the letter is dropped and "e" put in its place; a bare sign stays
    // with the digits. "1D+5" and "1+5" both become "1e+5".
    if (std::string("EeDd").find(rest[0]) != std::string::npos) j = 1;
    else if (rest[0] != '+' && rest[0] != '-') return false;
    std::string digits = rest.substr(j);
    std::size_t first_digit = (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) ? 1 : 0;
    if (digits.size() == first_digit) return false;
    if (digits.find_first_not_of("0123456789", first_digit) != std::string::npos) return false;
    exponent = "e" + digits;
  }
  if (points == 0 && implied_decimals > 0) {
    // Put the point in: the last implied_decimals digits are decimals.
    std::size_t d = static_cast<std::size_t>(implied_decimals);
    // With 4 implied decimals "12" is padded to "00012" and becomes "0.0012"; "12345" becomes
    // "1.2345". An exponent still applies on top.
    if (mantissa.size() <= d) mantissa.insert(0, d + 1 - mantissa.size(), '0');
    mantissa.insert(mantissa.size() - d, ".");
  }
  std::string normal = sign + mantissa + exponent;
  double v = std::strtod(normal.c_str(), nullptr);
  // Only overflow is refused; a result too small for a double stands as strtod returns it. Letters
  // were rejected above, so an infinity here comes from the size of the number.
  if (std::isinf(v)) {
    if (overflow != nullptr) *overflow = true;
    return false;
  }
  *value = v;
  return true;
}

bool reference_int(const std::string& field, int* value) {
  std::string s;
  for (char c : field)
    if (c != ' ') s += c;
  if (s.size() >= 160) return false;
  if (s.empty()) {
    *value = 0;
    return true;
  }
  std::size_t first_digit = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (s.size() == first_digit || s.find_first_not_of("0123456789", first_digit) != std::string::npos)
    return false;
  errno = 0;
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  // ERANGE catches what does not fit a long long, the two comparisons what does not fit an int.
  if (errno == ERANGE || v > INT_MAX || v < INT_MIN) return false;
  *value = static_cast<int>(v);
  return true;
}

bool reads_back(double value, int implied_decimals) {
  char text[64];
  int n = std::snprintf(text, sizeof text, "%#.17g", value);
  double again = 0;
  if (!zrb::read_real_field(text, static_cast<std::size_t>(n), implied_decimals, &again)) return false;
  return std::memcmp(&value, &again, sizeof value) == 0;
}

}  // namespace zrb_fuzz

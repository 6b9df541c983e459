/*
 * Builds fixed-column input files for the driver tests and runs the program on them. The default_
 * functions produce entries as text, the _record and _file functions lay them out in columns, and
 * write_default_inputs stores the results in a TempDir. run_program then starts the program there
 * through the shell and reads back its captured output. Because fields stay text until they are
 * laid out, a test can put malformed values in a column. The guard types undo their effect in
 * their destructors, so an InDirectory should be destroyed before the TempDir it entered.
 */
#include "test_inputs.h"

#include "support/simd_path.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace zrb_test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zrb_driver_XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

// The old directory is recorded before the change; if the change throws, no destructor runs and
// nothing needs restoring.
InDirectory::InDirectory(const TempDir& dir) : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir.path());
}

InDirectory::~InDirectory() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened yields an empty string, not an exception.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Skipping the line feed means a final one adds no empty line, while inner blank lines stay:
    // "a\n\nb\n" gives "a", "", "b".
    start = end + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

std::string left(const std::string& text, std::size_t width) {
  // Cutting first keeps width - s.size() from wrapping below zero.
  std::string s = text.substr(0, width);
  return s + std::string(width - s.size(), ' ');
}

// Overlong text loses its end, not its start: right("12345", 4) is "1234".
std::string right(const std::string& text, std::size_t width) {
  std::string s = text.substr(0, width);
  return std::string(width - s.size(), ' ') + s;
}

std::string species_record(const SpeciesEntry& e) {
  return " " + right(e.index, 4) + " " + left(e.name, 8) + " " + right(e.abundance, 10) + " " +
         right(e.mass, 9);
}

std::vector<SpeciesEntry> default_species() {
  std::vector<SpeciesEntry> entries;
  for (int i = 1; i <= 124; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "S%03d", i);
    std::string abundance = "1.0E-05";
    if (i == 4) abundance = "1.0";
    if (i == 110) abundance = "0.5";
    entries.push_back({std::to_string(i), name, abundance, std::to_string(i) + ".0000"});
  }
  return entries;
}

std::string species_file(const std::vector<SpeciesEntry>& entries) {
  std::string text;
  for (const auto& e : entries) text += species_record(e) + "\n";
  return text;
}

// The two four-blank groups are fields left empty. With the separators they put coefficient1 in
// columns 61-70, coefficient2 in 74-78 and G in 80-87.
std::string reaction_record(const ReactionEntry& e) {
  return right(e.number, 4) + " " + left(e.R1, 8) + " " + left(e.R2, 8) + " " + left(e.third, 8) +
         " " + left(e.P1, 8) + " " + left(e.P2, 8) + " " + "    " + " " + "    " + " " +
         right(e.coefficient1, 10) + "   " + right(e.coefficient2, 5) + " " + right(e.G, 8);
}

std::vector<ReactionEntry> default_reactions() {
  std::vector<ReactionEntry> entries;
  auto name = [](int i) {
    char s[16];
    std::snprintf(s, sizeof s, "S%03d", i);
    return std::string(s);
  };
  for (int j = 1; j <= 892; ++j) {
    ReactionEntry e;
    e.number = std::to_string(j);
    // The remainder plus 1 stays within 1..124, so each name exists in default_species. For j = 1
    // this gives R1 S002, R2 S009 and P1 S009.
    e.R1 = name(1 + j % 124);
    e.R2 = name(1 + (5 * j + 3) % 124);
    e.P1 = name(1 + (j + 7) % 124);
    e.P2 = "";
    char g[16];
    // Runs from 500.0 (j = 50) to 990.0 (j = 49).
    std::snprintf(g, sizeof g, "%.1f", 500.0 + 10.0 * (j % 50));
    e.G = g;
    entries.push_back(e);
  }
  return entries;
}

std::string reaction_file(const std::vector<ReactionEntry>& entries) {
  std::string text;
  for (const auto& e : entries) text += reaction_record(e) + "\n";
  return text;
}

std::vector<std::string> default_run_inputs() {
  return {
      "0           pass count (the rate stage is what these inputs test)",
      "1000        not used",
      "1.0         time step",
      "1.0D-20     ATOL",
      "1.0d-06     RTOL",
      "25.0        run temperature C",
      "2.0         fixed-rate factor",
      "3.0E-02     fixed rate",
      "ZRBX.specs  species file",
      "1.0E+10     exchange pre-factor",
      "1.0E-05     removal coefficient",
      "100.0       barrier increment 1",
      "200.0       barrier increment 2",
      "300.0       barrier increment 3",
      "1.0E-10     barrier width",
      "1.2         width factor",
      "0           switch 1",
      "0           switch 2",
      "0           switch 3",
      "0           switch 4",
      "0           switch 5",
      "0           switch 6",
      "0           switch 7",
  };
}

void write_default_inputs(const TempDir& dir) {
  write_file(dir.file("ZRB_surface_EQ_inputs.dat"), join_lines(default_run_inputs()));
  // This name must match the species file line in default_run_inputs.
  write_file(dir.file("ZRBX.specs"), species_file(default_species()));
  write_file(dir.file("ZRBXrxns.rates"), reaction_file(default_reactions()));
}

MemoryStream::MemoryStream(std::string text) : text_(std::move(text)) {
  // fmemopen may reject a zero length, so empty text reads from /dev/null, which is at end of file
  // at once. Otherwise the stream reads text_ itself, which must stay unchanged while it is open.
  file_ = text_.empty() ? std::fopen("/dev/null", "r") : fmemopen(text_.data(), text_.size(), "r");
  if (file_ == nullptr) throw std::runtime_error("cannot open a memory stream");
}

MemoryStream::~MemoryStream() { std::fclose(file_); }

bool forced_simd_path_runs_here() {
  return zrb::choose_simd_path(std::getenv("ZRB_SIMD")).error.empty();
}

// The arguments are left unquoted so that the shell splits them. The redirections follow the cd,
// so both output files land in dir. The limit sends a termination signal after 120 s and a kill 5
// s later.
ProgramRun run_program(const TempDir& dir, const std::string& arguments,
                       const std::string& environment) {
  // A run that never ends (an input that is an endless stream, say) is a
  // failure of its test, not a stall of the suite.
  std::string command = "cd '" + dir.path() + "' && " +
                        (environment.empty() ? "" : "env " + environment + " ") +
                        "timeout -k 5 120 '" ZRB_SURFACE_EQ_PATH "' " + arguments +
                        " > stdout.txt 2> stderr.txt";
  int raw = std::system(command.c_str());
  ProgramRun run;
  // This is the shell's status, which passes on that of timeout; a failed cd also shows up here as
  // nonzero.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.output = read_file(dir.file("stdout.txt"));
  return run;
}

}  // namespace zrb_test

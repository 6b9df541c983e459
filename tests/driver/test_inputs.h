// Synthetic input files for the driver tests: a temporary working
// directory, the run-inputs file, a 124-record species file and an
// 892-record reaction file in the model's fixed columns, and a way to run
// the built program in such a directory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zrb_test {

// A fresh directory under $TMPDIR (or /tmp), removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Makes dir the working directory for its lifetime (the program opens its
// files by name in the working directory).
class InDirectory {
 public:
  explicit InDirectory(const TempDir& dir);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::string previous_;
};

void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);
// The lines of a text, without their line feeds.
std::vector<std::string> split_lines(const std::string& text);
std::string join_lines(const std::vector<std::string>& lines);

// `text` cut or blank padded to `width`, left-justified or right-justified.
std::string left(const std::string& text, std::size_t width);
std::string right(const std::string& text, std::size_t width);

// One species record: index (columns 2-5), name (7-14), abundance (16-25),
// mass (27-35), each field given as the text to put in its columns.
struct SpeciesEntry {
  std::string index;
  std::string name;
  std::string abundance;
  std::string mass;
};
std::string species_record(const SpeciesEntry& e);
// 124 surface species "S001".."S124": abundance 1.0E-05 (H2 source 4: 1.0,
// CO source 110: 0.5), mass i amu written "<i>.0000".
std::vector<SpeciesEntry> default_species();
std::string species_file(const std::vector<SpeciesEntry>& entries);

// One reaction record in its fixed columns; the numeric fields are given
// as texts.
struct ReactionEntry {
  std::string number;
  std::string R1, R2, third, P1, P2;
  std::string coefficient1 = "    1.0000";
  std::string coefficient2 = "  1.0";
  std::string G;
};
std::string reaction_record(const ReactionEntry& e);
// 892 reactions between default species, each with a positive activation
// energy/kB.
std::vector<ReactionEntry> default_reactions();
std::string reaction_file(const std::vector<ReactionEntry>& entries);

// The 23 lines of a run-inputs file (species file "ZRBX.specs", run
// temperature 25 C, all switches off), each value followed by a comment.
std::vector<std::string> default_run_inputs();

// Writes the three default input files into dir.
void write_default_inputs(const TempDir& dir);

// A read-only memory stream over a copy of text, for the readers that
// take a FILE*.
class MemoryStream {
 public:
  explicit MemoryStream(std::string text);
  ~MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::string text_;
  std::FILE* file_;
};

struct ProgramRun {
  int status;          // exit status, or -1 if it did not exit normally
  std::string output;  // standard output
};
// The tests registered once per vector path run with ZRB_SIMD set to the
// path; on a processor without it they skip. True when ZRB_SIMD is unset
// or names a path this processor can run.
bool forced_simd_path_runs_here();
#define ZRB_SKIP_UNLESS_THE_SIMD_PATH_RUNS_HERE()                                       \
  do {                                                                                  \
    if (!zrb_test::forced_simd_path_runs_here())                                        \
      GTEST_SKIP() << "this processor cannot run ZRB_SIMD=" << std::getenv("ZRB_SIMD"); \
  } while (false)

// Runs the built ZRB_surface_EQ in dir, with the arguments (shell words)
// and with the environment assignments ("ZRB_SIMD=sse2") given. A run
// still going after 120 s is stopped, with status 124.
ProgramRun run_program(const TempDir& dir, const std::string& arguments = "",
                       const std::string& environment = "");

}  // namespace zrb_test

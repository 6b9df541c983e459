// Malformed and unusual input files, one row per case: the built program is
// run on the example inputs (tools/make_example_inputs.py) with one fault
// put into one of its three input files, and each row states the outcome:
// the exit status, fragments of the console message, how many complete
// reactions the rate report holds and how many rows the result files hold.
// Where the reading rules define a reading (blanks padding a short record,
// an all-blank field read as zero, characters after the last column and
// records after the last ignored, a carriage return before the line feed
// dropped), the row also reads the file in-process with the program's own
// reader and checks that reading.
//
// Every row also checks what must hold after any run: the process ended
// with 0, 1 or 2 (never a crash or a wait without end: a run is stopped
// after 120 s), wrote nothing to standard error (no
// sanitizer report), left only complete lines in every file it wrote, and
// claimed a normal end ("DONE..." and the counter line) only with status 0.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/reaction_file.h"
#include "driver/run_settings.h"
#include "driver/species_table.h"
#include "example_run.h"

namespace {

using zrb_test::ProgramRun;
using zrb_test::ResultFile;
using zrb_test::TempDir;

constexpr const char* RUN_INPUTS = "ZRB_surface_EQ_inputs.dat";
constexpr const char* SPECIES = "ZRBX.specs";
constexpr const char* REACTIONS = "ZRBXrxns.rates";

// Fixed line lengths of the result files (header, row).
constexpr std::size_t kAbundanceHeader = 699, kAbundanceRow = 698;
constexpr std::size_t kIsotopeHeader = 131, kIsotopeRow = 135;

constexpr int kNoFile = -1;  // the file is never created
constexpr int kAny = -2;     // exists, complete lines, any count

// ------------------------------------------------------------ file edits

using Lines = std::vector<std::string>;
using Edit = std::function<void(const TempDir&)>;

void edit_lines(const TempDir& dir, const char* name, const std::function<void(Lines&)>& f) {
  Lines lines = zrb_test::split_lines(zrb_test::read_file(dir.file(name)));
  f(lines);
  zrb_test::write_file(dir.file(name), zrb_test::join_lines(lines));
}

void edit_text(const TempDir& dir, const char* name, const std::function<void(std::string&)>& f) {
  std::string text = zrb_test::read_file(dir.file(name));
  f(text);
  zrb_test::write_file(dir.file(name), text);
}

// Columns first.. of a line replaced by text (the line padded first).
std::string put(std::string line, int first, const std::string& text) {
  const std::size_t at = static_cast<std::size_t>(first - 1);
  if (line.size() < at + text.size()) line.resize(at + text.size(), ' ');
  line.replace(at, text.size(), text);
  return line;
}

// Record k (from 1) of a file replaced by f(record).
Edit record(const char* file, int k, std::function<std::string(const std::string&)> f) {
  return [=](const TempDir& dir) {
    edit_lines(dir, file, [&](Lines& l) { l[static_cast<std::size_t>(k - 1)] = f(l[static_cast<std::size_t>(k - 1)]); });
  };
}
Edit cut_record(const char* file, int k, std::size_t columns) {
  return record(file, k, [=](const std::string& r) { return r.substr(0, columns); });
}
Edit put_field(const char* file, int k, int first, const std::string& text) {
  return record(file, k, [=](const std::string& r) { return put(r, first, text); });
}
// The first n records only.
Edit keep_records(const char* file, std::size_t n) {
  return [=](const TempDir& dir) { edit_lines(dir, file, [&](Lines& l) { l.resize(n); }); };
}
// The value of run-inputs line k (from 1) replaced, its comment kept.
Edit setting_text(int k, const std::string& value) {
  return record(RUN_INPUTS, k, [=](const std::string& r) { return value + r.substr(r.find(' ')); });
}
Edit whole_file(const char* file, const std::string& text) {
  return [=](const TempDir& dir) { zrb_test::write_file(dir.file(file), text); };
}
Edit crlf(const char* file) {
  return [=](const TempDir& dir) {
    edit_lines(dir, file, [](Lines& l) {
      for (std::string& r : l) r += '\r';
    });
  };
}
// The file replaced by a link to /dev/zero: bytes without end, not one of
// them a line feed.
Edit endless(const char* file) {
  return [=](const TempDir& dir) {
    std::remove(dir.file(file).c_str());
    ASSERT_EQ(symlink("/dev/zero", dir.file(file).c_str()), 0);
  };
}
// The file replaced by a FIFO (a named pipe) that no program writes: a
// read of it would wait for ever.
Edit fifo(const char* file) {
  return [=](const TempDir& dir) {
    std::remove(dir.file(file).c_str());
    ASSERT_EQ(mkfifo(dir.file(file).c_str(), 0644), 0);
  };
}
// The file replaced by a link to a FIFO elsewhere.
Edit link_to_fifo(const char* file) {
  return [=](const TempDir& dir) {
    std::remove(dir.file(file).c_str());
    ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("elsewhere/pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("elsewhere/pipe", dir.file(file).c_str()), 0);
  };
}
// Record k padded after its last column with `fill` to `length` characters.
Edit record_of_length(const char* file, int k, std::size_t length, char fill) {
  return record(file, k, [=](const std::string& r) { return r + std::string(length - r.size(), fill); });
}
Edit both(Edit a, Edit b) {
  return [=](const TempDir& dir) {
    a(dir);
    b(dir);
  };
}

// ------------------------------------------------------- in-process reads

struct SpeciesRead {
  bool ok = false;
  zrb::driver::SpeciesName names[zrb::NSPECIES];
  double Y[zrb::NSPECIES];
  double mass[zrb::NSPECIES];
  std::string name(int k) const { return std::string(names[k - 1].data(), 8); }
};

// The species file of dir, read by getspecies as the run reads it.
SpeciesRead read_species(const TempDir& dir, const char* name = SPECIES) {
  SpeciesRead s;
  zrb_test::InDirectory in(dir);
  char setting[zrb::driver::SPECIES_FILE_NAME_LENGTH];
  std::memset(setting, ' ', sizeof setting);
  std::memcpy(setting, name, std::strlen(name));
  zrb::Console console;
  s.ok = zrb::driver::getspecies(setting, ".", zrb::NSPECIES, s.names, s.Y, s.mass, console);
  return s;
}

// The records of the reaction file of dir, read by the program's reader.
std::vector<zrb::driver::ReactionRecord> read_reactions(const TempDir& dir) {
  std::vector<zrb::driver::ReactionRecord> records;
  std::FILE* f = std::fopen(dir.file(REACTIONS).c_str(), "r");
  if (f == nullptr) return records;
  zrb::Console console;
  zrb::driver::ReactionFile in(f, REACTIONS, console);
  zrb::driver::ReactionRecord r;
  while (records.size() < static_cast<std::size_t>(zrb::NREACTIONS) && in.next(&r)) records.push_back(r);
  std::fclose(f);
  return records;
}

std::string name8(const zrb::driver::SpeciesName& n) { return std::string(n.data(), 8); }

// ------------------------------------------------------------ the table

struct Outcome {
  ProgramRun program;
  Lines console;
  std::string error_output;
  ResultFile report, abundances, isotopes;
};

using Check = std::function<void(const TempDir&, const Outcome&)>;

struct Case {
  std::string name;
  std::vector<std::string> settings;  // generator overrides, NAME=VALUE
  Edit edit;                          // the fault, put into the generated files
  int status;
  std::vector<std::string> messages;  // each found within one console line
  int report_reactions;               // complete reactions in the rate report
  int result_rows;                    // rows in each result file
  Check check = nullptr;              // the reading, where the rules define one
};

// The reading of record 4 of the species file (H2g, 2.7500E+05, 2.01566
// in the example) after a cut.
Check species_4_reads(const std::string& name, double abundance, double mass) {
  return [=](const TempDir& dir, const Outcome&) {
    SpeciesRead s = read_species(dir);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.name(4), name);
    EXPECT_EQ(s.Y[3], abundance);
    EXPECT_EQ(s.mass[3], mass);
    EXPECT_EQ(s.name(5), "HDga    ");  // the next record is untouched
  };
}

// Species file and reaction file read exactly as the unmodified example.
void expect_example_reading(const TempDir& dir) {
  TempDir base;
  zrb_test::write_example_inputs(base, {});
  SpeciesRead a = read_species(dir), b = read_species(base);
  ASSERT_TRUE(a.ok && b.ok);
  for (int k = 1; k <= zrb::NSPECIES; ++k) {
    EXPECT_EQ(a.name(k), b.name(k)) << k;
    EXPECT_EQ(a.Y[k - 1], b.Y[k - 1]) << k;
    EXPECT_EQ(a.mass[k - 1], b.mass[k - 1]) << k;
  }
  std::vector<zrb::driver::ReactionRecord> x = read_reactions(dir), y = read_reactions(base);
  ASSERT_EQ(x.size(), 892u);
  ASSERT_EQ(y.size(), 892u);
  for (std::size_t j = 0; j < x.size(); ++j) {
    EXPECT_EQ(x[j].number, y[j].number);
    EXPECT_EQ(name8(x[j].R1), name8(y[j].R1));
    EXPECT_EQ(name8(x[j].R2), name8(y[j].R2));
    EXPECT_EQ(name8(x[j].P1), name8(y[j].P1));
    EXPECT_EQ(name8(x[j].P2), name8(y[j].P2));
    EXPECT_EQ(x[j].G, y[j].G) << j + 1;
  }
}
Check reads_as_example() {
  return [](const TempDir& dir, const Outcome&) { expect_example_reading(dir); };
}

// Reaction 200 of the example: " 200 CH2D2b   OH                CH2Db
// HDOa" and activation energy/kB 11000.0 in columns 80-87.
Check reaction_200_reads(const std::string& R1, const std::string& R2, const std::string& P1,
                         const std::string& P2, double G) {
  return [=](const TempDir& dir, const Outcome&) {
    std::vector<zrb::driver::ReactionRecord> r = read_reactions(dir);
    ASSERT_EQ(r.size(), 892u);
    const zrb::driver::ReactionRecord& rec = r[199];
    EXPECT_EQ(rec.number, 200);
    EXPECT_EQ(name8(rec.R1), R1);
    EXPECT_EQ(name8(rec.R2), R2);
    EXPECT_EQ(name8(rec.P1), P1);
    EXPECT_EQ(name8(rec.P2), P2);
    EXPECT_EQ(rec.G, G);
    EXPECT_EQ(r[200].number, 201);
  };
}

bool has_line_with(const Lines& lines, const std::string& fragment) {
  for (const std::string& l : lines)
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

// A console line exactly as given.
Check console_shows(const std::string& line) {
  return [=](const TempDir&, const Outcome& o) {
    bool found = false;
    for (const std::string& l : o.console) found = found || l == line;
    EXPECT_TRUE(found) << "no console line '" << line << "'";
  };
}

const char* const kSettingLabels[zrb::driver::NSETTINGS] = {
    "pass count", "not used", "time step", "ATOL", "RTOL", "run temperature",
    "fixed-rate factor", "fixed rate", "species file name", "exchange pre-factor",
    "removal coefficient", "barrier increment 1", "barrier increment 2", "barrier increment 3",
    "barrier width", "width factor", "rule switch 1", "rule switch 2", "rule switch 3",
    "rule switch 4", "rule switch 5", "rule switch 6", "rule switch 7"};

const std::string kBadAbundance = "From getspecies - could not read species 4";
std::string species_field(const char* what, const char* columns) {
  return std::string("Error in species file ZRBX.specs, record 4: the ") + what + " (columns " + columns + ")";
}
std::string reaction_field(int record, const char* what, const char* columns) {
  return "Error in reaction file ZRBXrxns.rates, record " + std::to_string(record) + ": the " + what +
         " (columns " + columns + ")";
}
const std::string kNotANumber = "is not a number";
// The longest line the readers take, line feed not counted: 1 MiB.
constexpr std::size_t kLineLimit = 1048576;
const std::string kLineNotEnded =
    "the line does not end within 1048576 characters (a line feed is missing, or this is not a text file)";
std::string integer_range(int setting, const char* label, const std::string& value) {
  return "line " + std::to_string(setting) + ": setting " + std::to_string(setting) + " (" + label +
         ") is an integer outside the range -2147483648 to 2147483647, found '" + value + "'";
}
// The console has no line containing `fragment`.
Check console_lacks(const std::string& fragment) {
  return [=](const TempDir&, const Outcome& o) {
    EXPECT_FALSE(has_line_with(o.console, fragment)) << "unexpected: " << fragment << "\n" << o.program.output;
  };
}
const std::string kTooLarge = "is too large for a double-precision number";
const std::string kFifo = "Is a FIFO (a named pipe), not a regular file";

std::vector<Case> cases() {
  const std::vector<std::string> dry = {"pass-count=0"};  // rates only, no integration
  std::vector<Case> t;

  // ---------------------------------------------------- run-inputs file
  t.push_back({"RunInputsEmpty", dry, whole_file(RUN_INPUTS, ""), 2,
               {"Error in run-inputs file ZRB_surface_EQ_inputs.dat, line 1: the file ends before setting 1 (pass count)"},
               kNoFile, kNoFile});
  t.push_back({"RunInputsOnlyBlankLines", dry, whole_file(RUN_INPUTS, "\n\n   \n\t\n\n"), 2,
               {"line 6: the file ends before setting 1 (pass count); 23 settings are needed"}, kNoFile, kNoFile});
  // A file that ends before each value in turn.
  for (int n = 2; n <= zrb::driver::NSETTINGS; ++n) {
    char name[48];
    std::snprintf(name, sizeof name, "RunInputsEndBeforeSetting%02d", n);
    t.push_back({name, dry, keep_records(RUN_INPUTS, static_cast<std::size_t>(n - 1)), 2,
                 {"line " + std::to_string(n) + ": the file ends before setting " + std::to_string(n) + " (" +
                  kSettingLabels[n - 1] + "); 23 settings are needed"},
                 kNoFile, kNoFile});
  }
  // Windows line ends: the carriage return ends a value like a blank, and
  // the species file name carries none.
  t.push_back({"RunInputsCrLf", dry, crlf(RUN_INPUTS), 0, {"Opening spec file: ZRBX.specs "}, 892, 0,
               console_shows(" Time step = 50.0")});
  // Tabs separate a value from its comment and may stand before it, as
  // blanks do in a list-directed read.
  t.push_back({"RunInputsTabs", dry,
               [](const TempDir& dir) {
                 edit_lines(dir, RUN_INPUTS, [](Lines& l) {
                   for (std::string& r : l) r = "\t" + r.substr(0, r.find(' ')) + "\t\tcomment";
                 });
               },
               0, {"Opening spec file: ZRBX.specs "}, 892, 0, console_shows(" Time step = 50.0")});
  t.push_back({"RunInputsTabInsideValue", dry, setting_text(3, "5\t0.0"), 0, {}, 892, 0,
               console_shows(" Time step = 5.0")});  // the tab ends the value
  t.push_back({"RunInputsNonAsciiInComment", dry,
               record(RUN_INPUTS, 3, [](const std::string& r) { return r + " \xc2\xb5s \xe2\x80\x94 \xff\xfe"; }), 0, {},
               892, 0, console_shows(" Time step = 50.0")});
  t.push_back({"RunInputsNonAsciiValue", dry, setting_text(3, "50\xc2\xb7""0"), 2,
               {"line 3: setting 3 (time step) must be a real number, found '50<0xC2><0xB7>0'"}, kNoFile, kNoFile});
  t.push_back({"RunInputsVeryLongComment", dry,
               record(RUN_INPUTS, 3, [](const std::string& r) { return r + std::string(100000, 'x'); }), 0, {}, 892,
               0, console_shows(" Time step = 50.0")});
  t.push_back({"RunInputsVeryLongValue", dry, setting_text(3, "50." + std::string(200, '0')), 2,
               {"line 3: setting 3 (time step) must be a real number, found '50.000"}, kNoFile, kNoFile});
  t.push_back({"RunInputsTwoPoints", dry, setting_text(3, "50.0.0"), 2,
               {"line 3: setting 3 (time step) must be a real number, found '50.0.0'"}, kNoFile, kNoFile});
  t.push_back({"RunInputsTwoExponents", dry, setting_text(4, "1.0E-04E2"), 2,
               {"line 4: setting 4 (ATOL) must be a real number, found '1.0E-04E2'"}, kNoFile, kNoFile});
  t.push_back({"RunInputsExponentTooLarge", dry, setting_text(4, "1E999"), 2,
               {"line 4: setting 4 (ATOL) " + kTooLarge + ", found '1E999'"}, kNoFile, kNoFile});
  // An exponent below the smallest double reads as zero, as the Fortran
  // runtime reads it.
  t.push_back({"RunInputsExponentTooSmall", dry, setting_text(3, "1E-999"), 0, {}, 892, 0,
               console_shows(" Time step = 0.0")});
  for (const char* word : {"NaN", "Inf", "-Infinity", "nan"}) {
    t.push_back({std::string("RunInputsSpelledOut") + (word[0] == '-' ? "MinusInfinity" : word), dry,
                 setting_text(6, word), 2,
                 {std::string("line 6: setting 6 (run temperature) must be a real number, found '") + word + "'"},
                 kNoFile, kNoFile});
  }
  t.push_back({"RunInputsIntegerWithPoint", dry, setting_text(1, "0.0"), 2,
               {"line 1: setting 1 (pass count) must be an integer (no decimal point), found '0.0'"}, kNoFile,
               kNoFile});
  t.push_back({"RunInputsIntegerTooLarge", dry, setting_text(1, "2147483648"), 2,
               {"line 1: setting 1 (pass count) is an integer outside the range -2147483648 to 2147483647, "
                "found '2147483648'"},
               kNoFile, kNoFile});
  t.push_back({"RunInputsIntegerTooSmall", dry, setting_text(17, "-2147483649"), 2,
               {integer_range(17, "rule switch 1", "-2147483649")}, kNoFile, kNoFile});
  t.push_back({"RunInputsIntegerOfManyDigits", dry, setting_text(2, "000099999999999999999999"), 2,
               {integer_range(2, "not used", "000099999999999999999999")}, kNoFile, kNoFile});
  t.push_back({"RunInputsIntegerAtBothEnds", dry, both(setting_text(2, "2147483647"), setting_text(17, "-2147483648")),
               0, {}, 892, 0});
  // Out of range is said only of a number: with a letter it is not one.
  t.push_back({"RunInputsIntegerTooLargeAndALetter", dry, setting_text(2, "99999999999x"), 2,
               {"line 2: setting 2 (not used) must be an integer (no decimal point), found '99999999999x'"}, kNoFile,
               kNoFile});
  // A NUL byte is shown, and ends nothing: the value runs on to the blank.
  t.push_back({"RunInputsNulInsideValue", dry, setting_text(6, std::string("300\0 00", 7)), 2,
               {"line 6: setting 6 (run temperature) must be a real number, found '300<0x00>'"}, kNoFile, kNoFile});
  t.push_back({"RunInputsValueOfNulsOnly", dry, setting_text(6, std::string(3, '\0')), 2,
               {"line 6: setting 6 (run temperature) must be a real number, found '<0x00><0x00><0x00>'"}, kNoFile,
               kNoFile});
  t.push_back({"RunInputsNulInsideInteger", {"pass-count=5"}, setting_text(1, std::string("5\0", 2)), 2,
               {"line 1: setting 1 (pass count) must be an integer (no decimal point), found '5<0x00>'"}, kNoFile,
               kNoFile});
  // A line that never ends, and lines just within and just beyond the
  // limit (the value of line 3 is followed by its comment and padding).
  t.push_back({"RunInputsEndless", dry, endless(RUN_INPUTS), 2,
               {"Error in run-inputs file ZRB_surface_EQ_inputs.dat, line 1: setting 1 (pass count): " + kLineNotEnded},
               kNoFile, kNoFile});
  t.push_back({"RunInputsLineAtTheLimit", dry, record_of_length(RUN_INPUTS, 3, kLineLimit, 'x'), 0, {}, 892, 0,
               console_shows(" Time step = 50.0")});
  t.push_back({"RunInputsLineOverTheLimit", dry, record_of_length(RUN_INPUTS, 3, kLineLimit + 1, 'x'), 2,
               {"line 3: setting 3 (time step): " + kLineNotEnded}, kNoFile, kNoFile});
  t.push_back({"RunInputsBlankLineOverTheLimit", dry,
               record(RUN_INPUTS, 5, [](const std::string& r) { return std::string(kLineLimit + 1, ' ') + "\n" + r; }),
               2, {"line 5: setting 5 (RTOL): " + kLineNotEnded}, kNoFile, kNoFile});
  t.push_back({"RunInputsLastLineOverTheLimit", dry, record_of_length(RUN_INPUTS, 23, kLineLimit + 1, '\0'), 2,
               {"line 23: setting 23 (rule switch 7): " + kLineNotEnded}, kNoFile, kNoFile});
  // A FIFO instead of the file (or a link to one) is refused at once
  // rather than waited on.
  t.push_back({"RunInputsFifo", dry, fifo(RUN_INPUTS), 2,
               {"Could not open the run-inputs file ZRB_surface_EQ_inputs.dat: " + kFifo}, kNoFile, kNoFile});
  t.push_back({"RunInputsLinkToAFifo", dry, link_to_fifo(RUN_INPUTS), 2,
               {"Could not open the run-inputs file ZRB_surface_EQ_inputs.dat: " + kFifo}, kNoFile, kNoFile});
  // A duplicated line shifts every later value by one: here the species
  // file name lands where the exchange pre-factor is read.
  t.push_back({"RunInputsDuplicateLine", dry,
               [](const TempDir& dir) { edit_lines(dir, RUN_INPUTS, [](Lines& l) { l.insert(l.begin() + 2, l[2]); }); },
               2, {"line 10: setting 10 (exchange pre-factor) must be a real number, found 'ZRBX.specs'"}, kNoFile,
               kNoFile});
  // A byte-order mark, as some Windows editors write one, is not a blank:
  // the first value cannot be read, and the message shows the mark's bytes.
  t.push_back({"RunInputsByteOrderMark", dry, [](const TempDir& dir) {
                 edit_text(dir, RUN_INPUTS, [](std::string& s) { s.insert(0, "\xef\xbb\xbf"); });
               },
               2, {"line 1: setting 1 (pass count) must be an integer (no decimal point), found '<0xEF><0xBB><0xBF>0'"},
               kNoFile, kNoFile});
  t.push_back({"RunInputsRecordsAfterTheLast", dry,
               record(RUN_INPUTS, 23, [](const std::string& r) { return r + "\n1\ngarbage 1.2.3\n'unclosed"; }), 0, {},
               892, 0});
  t.push_back({"RunInputsSpeciesFileIsADirectory", dry,
               both(setting_text(9, "adir"), [](const TempDir& dir) { ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0755), 0); }),
               2, {"Error in species file adir, record 1: Is a directory"}, kNoFile, kNoFile});
  // Only the first 20 characters of the name reach the open.
  t.push_back({"RunInputsSpeciesFileName25Characters", dry, setting_text(9, "ZRBX.specs.0123456789abcd"), 2,
               {"Could not find species file...", "Species file 'ZRBX.specs.012345678' cannot be opened"}, kNoFile,
               kNoFile});
  t.push_back({"RunInputsSpeciesFileName29CharactersFirst20NameAFile", dry,
               both(setting_text(9, "species_file_of_20ch_and_more"),
                    [](const TempDir& dir) {
                      zrb_test::write_file(dir.file("species_file_of_20ch"), zrb_test::read_file(dir.file(SPECIES)));
                    }),
               0, {"Opening spec file: species_file_of_20ch_and_"}, 892, 0});
  t.push_back({"RunInputsPassCountMinusOne", {"pass-count=-1"}, nullptr, 0, {" No. steps =    0"}, 892, 0});
  t.push_back({"RunInputsTimeStepZero", {"pass-count=1000", "time-step=0"}, nullptr, 0, {" Time step = 0.0"}, 892, 1,
               [](const TempDir&, const Outcome& o) {
                 // Every pass asks for TOUT = 1, so the one row is at t = 1.
                 EXPECT_EQ(o.abundances.lines[1].substr(0, 11), "   0.10E+01");
               }});
  // A negative time step asks for a TOUT behind T on the second pass: the
  // integrator refuses it.
  t.push_back({"RunInputsTimeStepNegative", {"pass-count=5", "time-step=-50.0"}, nullptr, 1,
               {" DINTDY-  T (=R1) illegal", "In above message,  R1 = -0.4900000000000D+02",
                " DLSODE-  Trouble in DINTDY.  ITASK = I1, TOUT = R1", " Error halt.. ISTATE = -3"},
               892, 0});
  t.push_back({"RunInputsTolerancesZero", {"pass-count=5", "atol=0", "rtol=0"}, nullptr, 1,
               {" DLSODE-  EWT(I1) is R1 .LE. 0.0", " Error halt.. ISTATE = -3"}, 892, 0});
  // A relative tolerance of 0 stays 0 when relaxed; with abundances far
  // above ATOL the integrator soon asks for more accuracy than the machine
  // has.
  t.push_back({"RunInputsRelativeToleranceZero", {"pass-count=1000", "rtol=0"}, nullptr, 1,
               {" Fixing resolution...", " DLSODE-  At T (=R1), too much accuracy requested",
                " Error halt.. ISTATE = -2"},
               892, kAny});
  // Extreme but readable values: the integration fails with the
  // integrator's message, or (a removal coefficient of 1E308 empties the
  // gas phase at once) the run ends normally.
  t.push_back({"RunInputsTemperatureHuge", {"pass-count=1000", "temperature=1E300"}, nullptr, 1,
               {" Error halt.. ISTATE = "}, 892, kAny});
  t.push_back({"RunInputsTimeStepHuge", {"pass-count=1000", "time-step=1E308"}, nullptr, 1,
               {" Fixing resolution...", " Error halt.. ISTATE = "}, 892, kAny});
  t.push_back({"RunInputsTolerancesSubnormal", {"pass-count=1000", "atol=4.9E-324", "rtol=4.9E-324"}, nullptr, 1,
               {" Error halt.. ISTATE = "}, 892, kAny});
  t.push_back({"RunInputsRemovalHuge", {"pass-count=1000", "removal=1E308"}, nullptr, 0, {}, 892, 1});
  // Below absolute zero every partition function and rate would be
  // meaningless (a negative T, NaN for the gases): the run is refused.
  t.push_back({"RunInputsTemperatureBelowAbsoluteZero", {"pass-count=5", "temperature=-300.0"}, nullptr, 2,
               {"line 6: setting 6 (run temperature) must be above absolute zero (-273.15 C), found '-300.0'"},
               kNoFile, kNoFile});
  t.push_back({"RunInputsTemperatureAtAbsoluteZero", dry, setting_text(6, "-273.15"), 2,
               {"line 6: setting 6 (run temperature) must be above absolute zero (-273.15 C), found '-273.15'"},
               kNoFile, kNoFile});

  // ---------------------------------------------------- species file
  t.push_back({"SpeciesEmpty", dry, whole_file(SPECIES, ""), 2,
               {"Error in species file ZRBX.specs: the file ends after record 0; 124 species records are needed"},
               kNoFile, kNoFile});
  t.push_back({"SpeciesOnlyBlankLinesTooFew", dry, whole_file(SPECIES, std::string(10, '\n')), 2,
               {"the file ends after record 10; 124 species records are needed"}, kNoFile, kNoFile});
  // 124 or more blank lines are 124 blank records: blank names, zero
  // abundances and masses. The rates come out not finite and the first
  // integrator call fails.
  t.push_back({"SpeciesOnlyBlankLines", {"pass-count=5"}, whole_file(SPECIES, std::string(130, '\n')), 1,
               {" Error halt.. ISTATE = -5"}, 892, 0,
               [](const TempDir& dir, const Outcome&) {
                 SpeciesRead s = read_species(dir);
                 ASSERT_TRUE(s.ok);
                 for (int k = 1; k <= zrb::NSPECIES; ++k) {
                   EXPECT_EQ(s.name(k), "        ");
                   EXPECT_EQ(s.Y[k - 1], 0.0);
                   EXPECT_EQ(s.mass[k - 1], 0.0);
                 }
               }});
  t.push_back({"SpeciesOneRecordShort", dry, keep_records(SPECIES, 123), 2,
               {"Error in species file ZRBX.specs: the file ends after record 123; 124 species records are needed"},
               kNoFile, kNoFile});
  t.push_back({"SpeciesRecordsAfterTheLast", dry,
               [](const TempDir& dir) {
                 edit_text(dir, SPECIES, [](std::string& s) { s += "  125 extra    abc        xyz\n\n\xff\n"; });
               },
               0, {}, 892, 0, reads_as_example()});
  // Record 4 ("    4 H2g      2.7500E+05   2.01566") cut after each field
  // and inside the numeric fields: the rest reads as blanks.
  t.push_back({"SpeciesCutEmpty", dry, cut_record(SPECIES, 4, 0), 0, {}, 892, 0, species_4_reads("        ", 0.0, 0.0)});
  t.push_back({"SpeciesCutAfterIndex", dry, cut_record(SPECIES, 4, 5), 0, {}, 892, 0,
               species_4_reads("        ", 0.0, 0.0)});
  t.push_back({"SpeciesCutInsideName", dry, cut_record(SPECIES, 4, 8), 0, {}, 892, 0,
               species_4_reads("H2      ", 0.0, 0.0)});
  t.push_back({"SpeciesCutAfterName", dry, cut_record(SPECIES, 4, 14), 0, {}, 892, 0,
               species_4_reads("H2g     ", 0.0, 0.0)});
  t.push_back({"SpeciesCutInsideAbundance", dry, cut_record(SPECIES, 4, 20), 0, {}, 892, 0,
               species_4_reads("H2g     ", 2.75, 0.0)});  // "2.750"
  t.push_back({"SpeciesCutAfterExponentLetter", dry, cut_record(SPECIES, 4, 22), 2,
               {kBadAbundance, species_field("initial abundance", "16-25") + " " + kNotANumber + ": '2.7500E   '"},
               kNoFile, kNoFile});
  t.push_back({"SpeciesCutAfterExponentSign", dry, cut_record(SPECIES, 4, 23), 2,
               {kBadAbundance, species_field("initial abundance", "16-25") + " " + kNotANumber + ": '2.7500E+  '"},
               kNoFile, kNoFile});
  t.push_back({"SpeciesCutInsideExponent", dry, cut_record(SPECIES, 4, 24), 0, {}, 892, 0,
               species_4_reads("H2g     ", 2.75, 0.0)});  // "2.7500E+0"
  t.push_back({"SpeciesCutAfterAbundance", dry, cut_record(SPECIES, 4, 25), 0, {}, 892, 0,
               species_4_reads("H2g     ", 2.75e5, 0.0)});
  t.push_back({"SpeciesCutInsideMass", dry, cut_record(SPECIES, 4, 31), 0, {}, 892, 0,
               species_4_reads("H2g     ", 2.75e5, 2.0)});  // "  2.0"
  // Without its point the mass field carries six implied decimals:
  // "  2015" is 0.002015 amu.
  t.push_back({"SpeciesMassWithoutPoint", dry, put_field(SPECIES, 4, 27, "     2015"), 0, {}, 892, 0,
               species_4_reads("H2g     ", 2.75e5, 0.002015)});
  // A number one column off is read in the columns where it stands.
  t.push_back({"SpeciesAbundanceOneColumnRight", dry, put_field(SPECIES, 4, 16, " 2.7500E+05"), 0, {}, 892, 0,
               species_4_reads("H2g     ", 2.75, 2.01566)});  // " 2.7500E+0"; the 5 is in skipped column 26
  t.push_back({"SpeciesAbundanceOneColumnLeft", dry, put_field(SPECIES, 4, 15, "2.7500E+05 "), 0, {}, 892, 0,
               species_4_reads("H2g     ", 0.75e5, 2.01566)});  // ".7500E+05 "; the 2 is in skipped column 15
  t.push_back({"SpeciesCrLf", dry, crlf(SPECIES), 0, {}, 892, 0, reads_as_example()});
  t.push_back({"SpeciesCrLfShortRecord", dry, both(cut_record(SPECIES, 4, 31), crlf(SPECIES)), 0, {}, 892, 0,
               species_4_reads("H2g     ", 2.75e5, 2.0)});  // "  2.0" then the dropped CR
  t.push_back({"SpeciesCrOnlyLineEnds", dry,
               [](const TempDir& dir) {
                 edit_text(dir, SPECIES, [](std::string& s) {
                   for (char& c : s)
                     if (c == '\n') c = '\r';
                 });
               },
               2, {"the file ends after record 1; 124 species records are needed"}, kNoFile, kNoFile});
  t.push_back({"SpeciesByteOrderMark", dry, [](const TempDir& dir) {
                 edit_text(dir, SPECIES, [](std::string& s) { s.insert(0, "\xef\xbb\xbf"); });
               },
               2, {"From getspecies - could not read species 1",
                   "Error in species file ZRBX.specs, record 1: the index (columns 2-5) is not a number: '<0xBB><0xBF>  '"},
               kNoFile, kNoFile});
  // A tab is not a blank in a fixed-column field: it cannot say how many
  // columns it stands for.
  t.push_back({"SpeciesTabInsideAbundance", dry, put_field(SPECIES, 4, 16, "2.75\t00E+05"), 2,
               {kBadAbundance, species_field("initial abundance", "16-25") + " " + kNotANumber + ": '2.75<TAB>00E+0'"},
               kNoFile, kNoFile});
  t.push_back({"SpeciesTabsForBlanks", dry, record(SPECIES, 4, [](const std::string&) { return "\t4\tH2g\t2.7500E+05\t2.01566"; }),
               2, {kBadAbundance, species_field("index", "2-5") + " " + kNotANumber}, kNoFile, kNoFile});
  t.push_back({"SpeciesNonAsciiInName", dry, put_field(SPECIES, 4, 7, "H\xe2\x82\x82g   "), 0, {}, 892, 0,
               species_4_reads("H\xe2\x82\x82g   ", 2.75e5, 2.01566)});  // columns are bytes
  t.push_back({"SpeciesNonAsciiInMass", dry, put_field(SPECIES, 4, 27, " 2.0\xc2\xb5   "), 2,
               {kBadAbundance, species_field("mass", "27-35") + " " + kNotANumber}, kNoFile, kNoFile});
  t.push_back({"SpeciesNonAsciiAfterLastColumn", dry,
               record(SPECIES, 4, [](const std::string& r) { return r + " \xe2\x80\x94 \xff\xfe\xfd"; }), 0, {}, 892, 0,
               species_4_reads("H2g     ", 2.75e5, 2.01566)});
  t.push_back({"SpeciesVeryLongLine", dry,
               record(SPECIES, 4, [](const std::string& r) { return r + std::string(100000, '9'); }), 0, {}, 892, 0,
               species_4_reads("H2g     ", 2.75e5, 2.01566)});
  t.push_back({"SpeciesTwoPoints", dry, put_field(SPECIES, 4, 27, "  2.015.6"), 2,
               {kBadAbundance, species_field("mass", "27-35") + " " + kNotANumber + ": '  2.015.6'"}, kNoFile, kNoFile});
  t.push_back({"SpeciesTwoExponents", dry, put_field(SPECIES, 4, 16, "2.7E+05E+1"), 2,
               {kBadAbundance, species_field("initial abundance", "16-25") + " " + kNotANumber + ": '2.7E+05E+1'"},
               kNoFile, kNoFile});
  t.push_back({"SpeciesExponentTooLarge", dry, put_field(SPECIES, 4, 16, "     1E999"), 2,
               {kBadAbundance, species_field("initial abundance", "16-25") + " " + kTooLarge + ": '     1E999'"},
               kNoFile, kNoFile});
  t.push_back({"SpeciesExponentTooSmall", dry, put_field(SPECIES, 4, 16, "    1E-999"), 0,
               {" H2g" + std::string(7, ' ') + "0.000000E+00"}, 892, 0, species_4_reads("H2g     ", 0.0, 2.01566)});
  for (const char* word : {"       NaN", "       Inf", " -Infinity"}) {
    std::string tag = std::string(word).substr(std::string(word).find_first_not_of(' '));
    if (tag[0] == '-') tag = "MinusInfinity";
    t.push_back({"SpeciesSpelledOut" + tag, dry, put_field(SPECIES, 4, 16, word), 2,
                 {kBadAbundance, species_field("initial abundance", "16-25") + " " + kNotANumber + ": '" + word + "'"},
                 kNoFile, kNoFile});
  }
  // A line that never ends, and records just within and just beyond the
  // line limit (characters after the last column are ignored).
  t.push_back({"SpeciesEndless", dry, endless(SPECIES), 2,
               {"Error in species file ZRBX.specs, record 1: " + kLineNotEnded}, kNoFile, kNoFile});
  t.push_back({"SpeciesFifo", dry, fifo(SPECIES), 2,
               {"Could not find species file...", "Species file 'ZRBX.specs' cannot be opened: " + kFifo}, kNoFile,
               kNoFile});
  t.push_back({"SpeciesRecordAtTheLimit", dry, record_of_length(SPECIES, 4, kLineLimit, '9'), 0, {}, 892, 0,
               species_4_reads("H2g     ", 2.75e5, 2.01566)});
  t.push_back({"SpeciesRecordOverTheLimit", dry, record_of_length(SPECIES, 4, kLineLimit + 1, '9'), 2,
               {"Error in species file ZRBX.specs, record 4: " + kLineNotEnded}, kNoFile, kNoFile});
  t.push_back({"SpeciesNulInsideAbundance", dry, put_field(SPECIES, 4, 16, std::string("2.7\0" "00E+05", 10)), 2,
               {kBadAbundance, species_field("initial abundance", "16-25") + " " + kNotANumber + ": '2.7<0x00>00E+05'"},
               kNoFile, kNoFile});
  // No amount is below zero. The values of records 5, 6 and 111 are
  // replaced from the H2 and CO sources, so what the file says there does
  // not matter.
  t.push_back({"SpeciesNegativeAbundance", dry, put_field(SPECIES, 4, 16, "-2.750E+05"), 2,
               {species_field("initial abundance", "16-25") + " must not be negative: '-2.750E+05'"}, kNoFile,
               kNoFile, console_lacks("could not read species")});
  t.push_back({"SpeciesNegativeAbundanceImpliedDecimals", dry, put_field(SPECIES, 4, 16, "      -275"), 2,
               {species_field("initial abundance", "16-25") + " must not be negative: '      -275'"}, kNoFile,
               kNoFile});
  t.push_back({"SpeciesNegativeAbundanceInTheLastRecord", dry, put_field(SPECIES, 124, 16, "  -1.0E-30"), 2,
               {"Error in species file ZRBX.specs, record 124: the initial abundance (columns 16-25) must not be "
                "negative: '  -1.0E-30'"},
               kNoFile, kNoFile});
  t.push_back({"SpeciesMinusZeroAbundance", dry, put_field(SPECIES, 4, 16, "      -0.0"), 0, {}, 892, 0,
               species_4_reads("H2g     ", 0.0, 2.01566)});
  t.push_back({"SpeciesNegativeAbundanceOfAReplacedSource", dry, put_field(SPECIES, 111, 16, "      -1.0"), 0, {},
               892, 0});
  // Records are taken by position: a duplicated record shifts the later
  // species by one and pushes the last out of the 124.
  t.push_back({"SpeciesDuplicateRecord", dry,
               [](const TempDir& dir) { edit_lines(dir, SPECIES, [](Lines& l) { l.insert(l.begin() + 4, l[3]); }); },
               0, {" H2g" + std::string(7, ' ') + "2.750000E+05"}, 892, 0,
               [](const TempDir& dir, const Outcome&) {
                 SpeciesRead s = read_species(dir);
                 TempDir base;
                 zrb_test::write_example_inputs(base, {});
                 SpeciesRead b = read_species(base);
                 ASSERT_TRUE(s.ok && b.ok);
                 EXPECT_EQ(s.name(5), "H2g     ");
                 for (int k = 6; k <= zrb::NSPECIES; ++k) EXPECT_EQ(s.name(k), b.name(k - 1)) << k;
               }});

  // ---------------------------------------------------- reaction file
  t.push_back({"ReactionsEmpty", dry, whole_file(REACTIONS, ""), 2,
               {"Error in reaction file ZRBXrxns.rates: the file ends after record 0; 892 reaction records are needed"},
               0, kNoFile});
  // Blank records read as reaction 0 with blank names and zero values.
  t.push_back({"ReactionsOnlyBlankLines", dry, whole_file(REACTIONS, std::string(10, '\n')), 2,
               {"the file ends after record 10; 892 reaction records are needed"}, 10, kNoFile});
  t.push_back({"Reactions891Records", dry, keep_records(REACTIONS, 891), 2,
               {"Error in reaction file ZRBXrxns.rates: the file ends after record 891; 892 reaction records are needed"},
               891, kNoFile});
  t.push_back({"Reactions893Records", dry,
               [](const TempDir& dir) { edit_lines(dir, REACTIONS, [](Lines& l) { l.push_back(l.back()); }); }, 0, {},
               892, 0, reads_as_example()});
  t.push_back({"ReactionsRecordsAfterTheLastUnreadable", dry,
               [](const TempDir& dir) { edit_text(dir, REACTIONS, [](std::string& s) { s += "abcd\t1.2.3 NaN\n\xff\n"; }); },
               0, {}, 892, 0, reads_as_example()});
  // Reaction 200 cut after each field and inside the activation energy.
  t.push_back({"ReactionsCutAfterNumber", dry, cut_record(REACTIONS, 200, 4), 0, {}, 892, 0,
               reaction_200_reads("        ", "        ", "        ", "        ", 0.0)});
  t.push_back({"ReactionsCutAfterReactant1", dry, cut_record(REACTIONS, 200, 13), 0, {}, 892, 0,
               reaction_200_reads("CH2D2b  ", "        ", "        ", "        ", 0.0)});
  t.push_back({"ReactionsCutInsideReactant2", dry, cut_record(REACTIONS, 200, 15), 0, {}, 892, 0,
               reaction_200_reads("CH2D2b  ", "O       ", "        ", "        ", 0.0)});
  t.push_back({"ReactionsCutAfterReactant2", dry, cut_record(REACTIONS, 200, 22), 0, {}, 892, 0,
               reaction_200_reads("CH2D2b  ", "OH      ", "        ", "        ", 0.0)});
  t.push_back({"ReactionsCutAfterProduct1", dry, cut_record(REACTIONS, 200, 40), 0, {}, 892, 0,
               reaction_200_reads("CH2D2b  ", "OH      ", "CH2Db   ", "        ", 0.0)});
  t.push_back({"ReactionsCutAfterProduct2", dry, cut_record(REACTIONS, 200, 49), 0, {}, 892, 0,
               reaction_200_reads("CH2D2b  ", "OH      ", "CH2Db   ", "HDOa    ", 0.0)});
  t.push_back({"ReactionsCutAfterCoefficients", dry, cut_record(REACTIONS, 200, 79), 0, {}, 892, 0,
               reaction_200_reads("CH2D2b  ", "OH      ", "CH2Db   ", "HDOa    ", 0.0)});
  // " 110" without a point carries one implied decimal: 11.0 K.
  t.push_back({"ReactionsCutInsideActivationEnergy", dry, cut_record(REACTIONS, 200, 83), 0, {}, 892, 0,
               reaction_200_reads("CH2D2b  ", "OH      ", "CH2Db   ", "HDOa    ", 11.0)});
  t.push_back({"ReactionsCutBeforePoint", dry, cut_record(REACTIONS, 200, 85), 0, {}, 892, 0,
               reaction_200_reads("CH2D2b  ", "OH      ", "CH2Db   ", "HDOa    ", 1100.0)});
  t.push_back({"ReactionsActivationEnergyOneColumnLeft", dry, put_field(REACTIONS, 200, 79, "11000.0  "), 0, {}, 892,
               0, reaction_200_reads("CH2D2b  ", "OH      ", "CH2Db   ", "HDOa    ", 1000.0)});  // "1000.0  "
  t.push_back({"ReactionsCrLf", dry, crlf(REACTIONS), 0, {}, 892, 0, reads_as_example()});
  t.push_back({"ReactionsCrLfShortRecord", dry, both(cut_record(REACTIONS, 200, 85), crlf(REACTIONS)), 0, {}, 892, 0,
               reaction_200_reads("CH2D2b  ", "OH      ", "CH2Db   ", "HDOa    ", 1100.0)});
  t.push_back({"ReactionsTabInsideActivationEnergy", dry, put_field(REACTIONS, 200, 80, " 11\t00.0"), 2,
               {reaction_field(200, "activation energy/kB", "80-87") + " " + kNotANumber + ": ' 11<TAB>00.0'"}, 199,
               kNoFile});
  t.push_back({"ReactionsByteOrderMark", dry, [](const TempDir& dir) {
                 edit_text(dir, REACTIONS, [](std::string& s) { s.insert(0, "\xef\xbb\xbf"); });
               },
               2, {reaction_field(1, "reaction number", "1-4") + " " + kNotANumber + ": '<0xEF><0xBB><0xBF> '"}, 0,
               kNoFile});
  t.push_back({"ReactionsCarriageReturnInsideRecord", dry, put_field(REACTIONS, 200, 80, " 1100\r.0"), 2,
               {reaction_field(200, "activation energy/kB", "80-87") + " " + kNotANumber + ": ' 1100<CR>.0'"}, 199,
               kNoFile});
  t.push_back({"ReactionsNonAsciiInNames", dry, put_field(REACTIONS, 200, 15, "\xc3\x96H     "), 0, {}, 892, 0,
               reaction_200_reads("CH2D2b  ", "\xc3\x96H     ", "CH2Db   ", "HDOa    ", 11000.0)});
  t.push_back({"ReactionsNonAsciiInNumber", dry, put_field(REACTIONS, 200, 1, "2\xc2\xb2 "), 2,
               {reaction_field(200, "reaction number", "1-4") + " " + kNotANumber}, 199, kNoFile});
  t.push_back({"ReactionsVeryLongLine", dry,
               record(REACTIONS, 200, [](const std::string& r) { return r + std::string(100000, '\t'); }), 0, {}, 892, 0,
               reaction_200_reads("CH2D2b  ", "OH      ", "CH2Db   ", "HDOa    ", 11000.0)});
  t.push_back({"ReactionsTwoPoints", dry, put_field(REACTIONS, 200, 80, " 1.100.0"), 2,
               {reaction_field(200, "activation energy/kB", "80-87") + " " + kNotANumber + ": ' 1.100.0'"}, 199,
               kNoFile});
  t.push_back({"ReactionsTwoExponents", dry, put_field(REACTIONS, 200, 80, "1.1E4E+0"), 2,
               {reaction_field(200, "activation energy/kB", "80-87") + " " + kNotANumber + ": '1.1E4E+0'"}, 199,
               kNoFile});
  t.push_back({"ReactionsExponentTooLarge", dry, put_field(REACTIONS, 200, 80, "   1E999"), 2,
               {reaction_field(200, "activation energy/kB", "80-87") + " " + kTooLarge + ": '   1E999'"}, 199, kNoFile});
  t.push_back({"ReactionsExponentTooSmall", dry, put_field(REACTIONS, 200, 80, "  1E-999"), 0, {}, 892, 0,
               reaction_200_reads("CH2D2b  ", "OH      ", "CH2Db   ", "HDOa    ", 0.0)});
  for (const char* word : {"     NaN", "     Inf", "Infinity"}) {
    std::string tag = std::string(word).substr(std::string(word).find_first_not_of(' '));
    t.push_back({"ReactionsSpelledOut" + tag, dry, put_field(REACTIONS, 200, 80, word), 2,
                 {reaction_field(200, "activation energy/kB", "80-87") + " " + kNotANumber + ": '" + word + "'"}, 199,
                 kNoFile});
  }
  t.push_back({"ReactionsEndless", dry, endless(REACTIONS), 2,
               {"Error in reaction file ZRBXrxns.rates, record 1: " + kLineNotEnded}, 0, kNoFile});
  t.push_back({"ReactionsFifo", dry, fifo(REACTIONS), 2,
               {"Could not open the reaction file ZRBXrxns.rates: " + kFifo}, 0, kNoFile});
  t.push_back({"ReactionsLinkToAFifo", dry, link_to_fifo(REACTIONS), 2,
               {"Could not open the reaction file ZRBXrxns.rates: " + kFifo}, 0, kNoFile});
  t.push_back({"ReactionsRecordAtTheLimit", dry, record_of_length(REACTIONS, 200, kLineLimit, '\t'), 0, {}, 892, 0,
               reaction_200_reads("CH2D2b  ", "OH      ", "CH2Db   ", "HDOa    ", 11000.0)});
  t.push_back({"ReactionsRecordOverTheLimit", dry, record_of_length(REACTIONS, 200, kLineLimit + 1, '\t'), 2,
               {"Error in reaction file ZRBXrxns.rates, record 200: " + kLineNotEnded}, 199, kNoFile});
  t.push_back({"ReactionsDuplicateRecord", dry,
               [](const TempDir& dir) { edit_lines(dir, REACTIONS, [](Lines& l) { l.insert(l.begin() + 199, l[199]); }); },
               0, {}, 892, 0,
               [](const TempDir& dir, const Outcome&) {
                 std::vector<zrb::driver::ReactionRecord> r = read_reactions(dir);
                 ASSERT_EQ(r.size(), 892u);
                 EXPECT_EQ(r[199].number, 200);
                 EXPECT_EQ(r[200].number, 200);  // taken by position as reaction 201
                 EXPECT_EQ(r[891].number, 891);
               }});

  // ---------------------------------------------------- all three files
  // Windows line ends everywhere: the same run, the same result files.
  t.push_back({"AllFilesCrLfSameResults", {"pass-count=1000"},
               both(crlf(RUN_INPUTS), both(crlf(SPECIES), crlf(REACTIONS))), 0, {}, 892, 1,
               [](const TempDir& dir, const Outcome& o) {
                 TempDir base;
                 zrb_test::write_example_inputs(base, {"pass-count=1000"});
                 ProgramRun p = zrb_test::run_program(base);
                 ASSERT_EQ(p.status, 0);
                 EXPECT_EQ(zrb_test::read_file(dir.file("ZRB_results.dat")),
                           zrb_test::read_file(base.file("ZRB_results.dat")));
                 EXPECT_EQ(zrb_test::read_file(dir.file("ZRB_isotope_results.dat")),
                           zrb_test::read_file(base.file("ZRB_isotope_results.dat")));
                 EXPECT_EQ(zrb_test::read_file(dir.file("ZRB_rates_ouput.dat")),
                           zrb_test::read_file(base.file("ZRB_rates_ouput.dat")));
                 EXPECT_EQ(o.program.output, p.output);
               }});
  return t;
}

// ------------------------------------------------------------ the test

class MalformedInput : public ::testing::TestWithParam<Case> {};

// gtest names a failing row by this.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Every line of a result file has its fixed length; the file ends with a
// line feed.
void expect_complete_result_file(const ResultFile& f, std::size_t header, std::size_t row, int rows) {
  ASSERT_TRUE(f.exists);
  ASSERT_FALSE(f.lines.empty());
  EXPECT_TRUE(f.ends_with_line_feed);
  EXPECT_EQ(f.lines[0].size(), header);
  for (std::size_t i = 1; i < f.lines.size(); ++i) EXPECT_EQ(f.lines[i].size(), row) << "row " << i;
  if (rows != kAny) {
    EXPECT_EQ(f.lines.size(), static_cast<std::size_t>(rows) + 1);
  }
}

TEST_P(MalformedInput, EndsAsTheTableSays) {
  const Case& c = GetParam();
  TempDir dir;
  zrb_test::write_example_inputs(dir, c.settings);
  if (c.edit) c.edit(dir);

  Outcome o;
  o.program = zrb_test::run_program(dir);
  o.console = zrb_test::split_lines(o.program.output);
  o.error_output = zrb_test::read_file(dir.file("stderr.txt"));
  o.report = zrb_test::read_result_file(dir.file("ZRB_rates_ouput.dat"));
  o.abundances = zrb_test::read_result_file(dir.file("ZRB_results.dat"));
  o.isotopes = zrb_test::read_result_file(dir.file("ZRB_isotope_results.dat"));

  EXPECT_EQ(o.program.status, c.status) << o.program.output;
  EXPECT_EQ(o.error_output, "") << "nothing may go to standard error";
  for (const std::string& m : c.messages)
    EXPECT_TRUE(has_line_with(o.console, m)) << "missing: " << m << "\nconsole:\n" << o.program.output;

  // A normal end is claimed by status 0 only, and then it is the last line.
  const bool done = has_line_with(o.console, "DONE...");
  const bool counters = has_line_with(o.console, " No. steps =");
  if (c.status == 0) {
    ASSERT_FALSE(o.console.empty());
    EXPECT_EQ(o.console.back(), " DONE...");
  } else {
    EXPECT_FALSE(done) << "a failed run must not claim a normal end";
    EXPECT_FALSE(counters) << "a failed run must not print the counter line";
  }

  // The rate report: complete ten-line blocks only.
  if (c.report_reactions == kNoFile) {
    EXPECT_FALSE(o.report.exists);
  } else {
    ASSERT_TRUE(o.report.exists);
    EXPECT_TRUE(o.report.lines.empty() || o.report.ends_with_line_feed);
    EXPECT_EQ(o.report.lines.size() % 10, 0u);
    if (c.report_reactions != kAny) {
      EXPECT_EQ(o.report.lines.size(), static_cast<std::size_t>(c.report_reactions) * 10);
    }
  }

  // The result files: a header and complete rows.
  if (c.result_rows == kNoFile) {
    EXPECT_FALSE(o.abundances.exists);
    EXPECT_FALSE(o.isotopes.exists);
  } else {
    expect_complete_result_file(o.abundances, kAbundanceHeader, kAbundanceRow, c.result_rows);
    expect_complete_result_file(o.isotopes, kIsotopeHeader, kIsotopeRow, c.result_rows);
    EXPECT_EQ(o.abundances.lines.size(), o.isotopes.lines.size());
  }

  if (c.check) c.check(dir, o);
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedInput, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

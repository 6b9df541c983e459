// The run-inputs file: one list-directed value per line.
#include "driver/run_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_inputs.h"

namespace {

using zrb::driver::RunSettings;
using zrb_test::default_run_inputs;

// Outcome of one call to read_run_inputs: its return value, the settings it filled in and what it
// printed. The tests judge a failed read by ok and console and leave settings alone.
struct Read {
  bool ok;
  zrb::driver::RunSettings settings;
  std::string console;
};

// Runs the reader on a real file, in a fresh temporary directory, with one element of lines per
// file line. The capture starts before the Console is built and ends after the read, so whatever
// the reader prints between the two ends up in console.
Read read_lines(const std::vector<std::string>& lines) {
  zrb_test::TempDir dir;
  std::string path = dir.file("ZRB_surface_EQ_inputs.dat");
  zrb_test::write_file(path, zrb_test::join_lines(lines));
  Read r;
  testing::internal::CaptureStdout();
  zrb::Console console;
  r.ok = zrb::driver::read_run_inputs(path.c_str(), &r.settings, console);
  // Ends the capture started above; googletest allows one stdout capture at a time, so a return
  // before this line would upset the next one. The replacement loop that follows terminates
  // because path, with its directory, is longer than the bare name put in its place.
  r.console = testing::internal::GetCapturedStdout();
  // Messages name the file as given; show it as the program would.
  for (std::size_t at; (at = r.console.find(path)) != std::string::npos;)
    r.console.replace(at, path.size(), "ZRB_surface_EQ_inputs.dat");
  return r;
}

// Replaces one setting in an otherwise valid file. setting counts from 1 and must be 1 to 23:
// setting 6 goes to lines[5]. With one value per line, the setting number is also the line number
// that error messages show.
std::vector<std::string> with_line(int setting, const std::string& text) {
  auto lines = default_run_inputs();
  lines[setting - 1] = text;
  return lines;
}

// Takes exactly 25 characters without looking for a terminating NUL, so the trailing blanks are
// part of what the tests compare.
std::string name25(const zrb::driver::RunSettings& s) { return std::string(s.species_file, 25); }

// Compares the stored fields with exact equality, which is right for the doubles too, because both
// sides come from texts that denote the same number. A field added to RunSettings must be added
// here as well, or a difference in it goes unnoticed.
void expect_same(const zrb::driver::RunSettings& a, const zrb::driver::RunSettings& b) {
  EXPECT_EQ(a.pass_count, b.pass_count);
  EXPECT_EQ(a.time_step, b.time_step);
  EXPECT_EQ(a.ATOL, b.ATOL);
  EXPECT_EQ(a.RTOL, b.RTOL);
  EXPECT_EQ(a.run_temperature, b.run_temperature);
  EXPECT_EQ(a.fixed_rate_factor, b.fixed_rate_factor);
  EXPECT_EQ(a.fixed_rate, b.fixed_rate);
  EXPECT_EQ(name25(a), name25(b));
  EXPECT_EQ(a.exchange_prefactor, b.exchange_prefactor);
  EXPECT_EQ(a.removal_coefficient, b.removal_coefficient);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(a.B(n), b.B(n));
  EXPECT_EQ(a.barrier_width, b.barrier_width);
  EXPECT_EQ(a.width_factor, b.width_factor);
  for (int n = 0; n < 7; ++n) EXPECT_EQ(a.rule_switch[n], b.rule_switch[n]);
}

// The checks follow the file order, with B(1) to B(3) as settings 12 to 14 and the switches as 17
// to 23. Setting 2 has no check here because its value is not kept.
TEST(RunInputs, ReadsAllTwentyThreeSettingsInOrder) {
  Read r = read_lines(default_run_inputs());
  ASSERT_TRUE(r.ok) << r.console;
  // A successful read prints nothing.
  EXPECT_EQ(r.console, "");
  const zrb::driver::RunSettings& s = r.settings;
  // Expected values: the texts of default_run_inputs() as decimal numbers.
  EXPECT_EQ(s.pass_count, 0);
  EXPECT_EQ(s.time_step, 1.0);
  EXPECT_EQ(s.ATOL, 1.0e-20);  // written 1.0D-20
  EXPECT_EQ(s.RTOL, 1.0e-06);  // written 1.0d-06
  EXPECT_EQ(s.run_temperature, 25.0);
  EXPECT_EQ(s.fixed_rate_factor, 2.0);
  EXPECT_EQ(s.fixed_rate, 3.0e-02);
  EXPECT_EQ(name25(s), "ZRBX.specs               ");
  EXPECT_EQ(s.exchange_prefactor, 1.0e10);
  EXPECT_EQ(s.removal_coefficient, 1.0e-05);
  EXPECT_EQ(s.B(1), 100.0);
  EXPECT_EQ(s.B(2), 200.0);
  EXPECT_EQ(s.B(3), 300.0);
  EXPECT_EQ(s.barrier_width, 1.0e-10);
  EXPECT_EQ(s.width_factor, 1.2);
  for (int n = 1; n <= 7; ++n) EXPECT_FALSE(s.switch_on(n));
}

TEST(RunInputs, CommentsAndBlankLinesChangeNothing) {
  // The same values bare, one per line ...
  std::vector<std::string> bare;
  // Keeps the text before the first blank. For a line without a blank, find gives npos and substr
  // returns the whole line. This works as long as no default value contains a blank itself.
  for (const auto& l : default_run_inputs()) bare.push_back(l.substr(0, l.find(' ')));
  Read a = read_lines(bare);
  ASSERT_TRUE(a.ok) << a.console;
  // ... and with blank lines (empty, blanks, a tab) before values, leading
  // blanks, commas and slashes ending a value, and CRLF line ends.
  std::vector<std::string> noisy;
  // i is the number of the setting, and the decorations combine by divisibility. Setting 12 gets
  // both kinds of blank line before it; setting 20 gets a blank line with a tab, leading blanks,
  // the comma text and a carriage return; setting 21 gets an empty line and a closing slash.
  int i = 0;
  for (const auto& l : default_run_inputs()) {
    ++i;
    if (i % 3 == 0) noisy.push_back("");
    if (i % 4 == 0) noisy.push_back("   \t ");
    std::string v = l.substr(0, l.find(' '));
    // The 7 8 9 after the comma would pass as further values, so this shows that the rest of a
    // line is dropped and not used for the next setting.
    if (i % 5 == 0) v = "   " + v + ", 7 8 9 / words";
    if (i % 7 == 0) v += "/";
    // Added last so that the carriage return sits directly before the line end. Setting 14
    // therefore ends in a slash and then a carriage return.
    if (i % 2 == 0) v += "\r";
    noisy.push_back(v);
  }
  Read b = read_lines(noisy);
  ASSERT_TRUE(b.ok) << b.console;
  expect_same(a.settings, b.settings);
  Read c = read_lines(default_run_inputs());
  expect_same(a.settings, c.settings);
}

// Uses setting 6, which is stored as written and not converted to kelvin. The comparison is exact,
// so a D exponent has to give the very same double as the E form in the C++ literal.
TEST(RunInputs, RealForms) {
  struct {
    const char* text;
    double value;  // the decimal number written
  } cases[] = {
      {"25", 25.0},        {"-3.5", -3.5},      {".5", 0.5},        {"5.", 5.0},
      {"1D2", 100.0},      {"1.5d-3", 1.5e-3},  {"2.5E+01", 25.0},  {"+7e0", 7.0},
      {"0.1 comment", 0.1}, {"1.0D-20,", 1e-20},
  };
  for (const auto& c : cases) {
    Read r = read_lines(with_line(6, c.text));
    ASSERT_TRUE(r.ok) << c.text << ": " << r.console;
    EXPECT_EQ(r.settings.run_temperature, c.value) << c.text;
  }
}

// Unquoted text ends at a blank, comma or slash, while quoted text keeps its blanks and loses its
// delimiters. Inside quotes a doubled delimiter stands for one: 'it''s.dat' is stored as it's.dat.
TEST(RunInputs, SpeciesFileNameForms) {
  struct {
    const char* line;
    const char* stored;  // 25 characters, blank padded
  } cases[] = {
      {"ZRBX.specs", "ZRBX.specs               "},
      {"ZRBX.specs   the species file", "ZRBX.specs               "},
      {"'ZRBX.specs'", "ZRBX.specs               "},
      {"\"ZRBX.specs\" comment", "ZRBX.specs               "},
      {"'my species.dat'", "my species.dat           "},
      {"'it''s.dat'", "it's.dat                 "},
      {"\"say \"\"x\"\"\"", "say \"x\"                  "},
      {"ZRBX.specs,other", "ZRBX.specs               "},
      {"data/ZRBX.specs", "data                     "},  // a slash ends an undelimited value
      // longer than 25 characters: the first 25 are kept
      {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwxy"},
      {"'abcdefghij klmnopqrstuvwxyz0123'", "abcdefghij klmnopqrstuvwx"},
  };
  for (const auto& c : cases) {
    Read r = read_lines(with_line(9, c.line));
    ASSERT_TRUE(r.ok) << c.line << ": " << r.console;
    EXPECT_EQ(name25(r.settings), c.stored) << c.line;
  }
}

TEST(RunInputs, ValueTwoIsReadAndDiscarded) {
  Read reference = read_lines(with_line(2, "0"));
  ASSERT_TRUE(reference.ok);
  // The last value is the largest 32-bit signed integer, so the whole positive range has to be
  // accepted even though the number is dropped.
  for (const char* v : {"1", "99999", "-12", "2147483647"}) {
    Read r = read_lines(with_line(2, v));
    ASSERT_TRUE(r.ok) << v;
    expect_same(reference.settings, r.settings);
  }
  // It must still be an integer.
  Read bad = read_lines(with_line(2, "1000.0"));
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.console.find("line 2: setting 2 (not used) must be an integer"), std::string::npos)
      << bad.console;
}

TEST(RunInputs, OnlyOneTurnsASwitchOn) {
  struct {
    const char* value;
    bool on;
  } cases[] = {{"1", true}, {"0", false}, {"2", false}, {"-1", false}, {"+1", true}, {"11", false}};
  for (int n = 1; n <= 7; ++n) {
    for (const auto& c : cases) {
      Read r = read_lines(with_line(16 + n, c.value));
      ASSERT_TRUE(r.ok) << r.console;
      // Looks at all seven switches, so a value stored in the wrong place fails too. This relies
      // on the default inputs having every switch off. The value 11 guards against a test of the
      // first digit alone.
      for (int m = 1; m <= 7; ++m) EXPECT_EQ(r.settings.switch_on(m), m == n && c.on) << n << " " << c.value;
    }
  }
}

TEST(RunInputs, ZeroCelsiusIsExactly273_15Kelvin) {
  Read r = read_lines(with_line(6, "0"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(zrb::driver::kelvin_temperature(r.settings), 273.15);  // 0.0 + 273.15, exact
  // The sum is exactly zero because the two terms are the same double with opposite signs.
  Read s = read_lines(with_line(6, "-273.15"));
  EXPECT_EQ(zrb::driver::kelvin_temperature(s.settings), 0.0);
}

TEST(RunInputs, ShortFileNamesTheMissingSetting) {
  auto lines = default_run_inputs();
  lines.pop_back();  // 22 values
  Read r = read_lines(lines);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.console,
            " Error in run-inputs file ZRB_surface_EQ_inputs.dat, line 23: the file ends before "
            "setting 23 (rule switch 7); 23 settings are needed\n");

  Read empty = read_lines({});
  EXPECT_FALSE(empty.ok);
  EXPECT_NE(empty.console.find("line 1: the file ends before setting 1 (pass count)"), std::string::npos)
      << empty.console;

  // Trailing blank lines do not stand in for values.
  lines.push_back("");
  lines.push_back("   ");
  Read blank = read_lines(lines);
  EXPECT_FALSE(blank.ok);
  EXPECT_NE(blank.console.find("line 25: the file ends before setting 23"), std::string::npos)
      << blank.console;
}

// Covers wrong type, range, missing value and open quote. 3000000000 exceeds the 32-bit limit,
// 1.0E lacks exponent digits and 1e999 exceeds the largest double, about 1.8e308. A quoted '25.0'
// is refused as a number, and the message shows the text without its own quotes.
TEST(RunInputs, ValueOfTheWrongTypeNamesLineAndSetting) {
  struct {
    int setting;
    const char* text;
    const char* message;  // what the console line ends with
  } cases[] = {
      {1, "1.5", "line 1: setting 1 (pass count) must be an integer (no decimal point), found '1.5'"},
      {1, "1e3", "line 1: setting 1 (pass count) must be an integer (no decimal point), found '1e3'"},
      {1, "3000000000", "setting 1 (pass count) is an integer outside the range -2147483648 to 2147483647, found "
                        "'3000000000'"},
      {6, "abc", "line 6: setting 6 (run temperature) must be a real number, found 'abc'"},
      {6, "'25.0'", "line 6: setting 6 (run temperature) must be a real number, found '25.0'"},
      {6, "1.0.0", "setting 6 (run temperature) must be a real number, found '1.0.0'"},
      {4, "1.0E", "line 4: setting 4 (ATOL) must be a real number, found '1.0E'"},
      {4, "1e999", "line 4: setting 4 (ATOL) is too large for a double-precision number, found '1e999'"},
      {20, "on", "line 20: setting 20 (rule switch 4) must be an integer (no decimal point), found 'on'"},
      {10, ", 1.0", "line 10: setting 10 (exchange pre-factor) has no value before ','"},
      {11, "/", "line 11: setting 11 (removal coefficient) has no value before '/'"},
      {9, "'ZRBX.specs", "line 9: setting 9 (species file name): the quoted text has no closing quote"},
  };
  for (const auto& c : cases) {
    Read r = read_lines(with_line(c.setting, c.text));
    EXPECT_FALSE(r.ok) << c.text;
    std::string expected = std::string(" Error in run-inputs file ZRB_surface_EQ_inputs.dat, ");
    // Comparing at position 0 also proves that nothing was printed ahead of the error.
    ASSERT_EQ(r.console.compare(0, expected.size(), expected), 0) << r.console;
    // The added newline ties the expected text to the end of a console line, so extra words after
    // it would fail.
    EXPECT_NE(r.console.find(std::string(c.message) + "\n"), std::string::npos) << r.console;
  }
}

TEST(RunInputs, LineNumbersCountBlankLines) {
  auto lines = default_run_inputs();
  lines.insert(lines.begin() + 5, "");
  lines.insert(lines.begin() + 5, "");
  lines[7] = "warm";  // setting 6 now on line 8
  Read r = read_lines(lines);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.console.find("line 8: setting 6 (run temperature)"), std::string::npos) << r.console;
}

// Calls the reader directly because read_lines would create the file and shorten the path, and
// here the message must carry the full path. The reason at its end is the usual POSIX text for a
// file that does not exist.
TEST(RunInputs, MissingFile) {
  zrb_test::TempDir dir;
  std::string path = dir.file("ZRB_surface_EQ_inputs.dat");
  zrb::driver::RunSettings s;
  testing::internal::CaptureStdout();
  zrb::Console console;
  EXPECT_FALSE(zrb::driver::read_run_inputs(path.c_str(), &s, console));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " Could not open the run-inputs file " + path + ": No such file or directory\n");
}

}  // namespace

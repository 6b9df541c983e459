// The ZRB_surface_EQ executable, run in temporary directories on synthetic
// inputs: the order of its stages, its console and its exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_inputs.h"

namespace {

using zrb_test::split_lines;
using zrb_test::TempDir;

// Plain substring search, with no pattern characters. An empty part is found in any text, so a row
// of the bad-input table needs a non-empty not_reached, or its EXPECT_FALSE would fail.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The default inputs ask for no passes, so the console has a fixed length and each stage can be
// checked by its line index: banner 0-9, species file 10, table heading 11, species 12-135,
// reaction file 136, accuracy 137.
TEST(Program, RunsTheStagesInOrder) {
  TempDir dir;
  zrb_test::write_default_inputs(dir);
  zrb_test::ProgramRun run = zrb_test::run_program(dir);
  EXPECT_EQ(run.status, 0);  // pass count 0: straight to the end of the run
  auto lines = split_lines(run.output);
  // 147 lines in all. This is an ASSERT because the fixed indices below would run past the end of
  // a shorter console.
  ASSERT_EQ(lines.size(), 10u + 1 + 1 + 124 + 1 + 6 + 4) << run.output;
  const std::vector<std::string> banner = {
      "  ",
      " ZRB_surface:",
      "   ",
      "  Surface-mediated CH4 formation with",
      "  isotopologue abundances....",
      "  ",
      "  13C is now included. ",
      "  ",
      "  Requires ZRBX.specs, ZRBXrxns.rates,",
      "   and surface_inputs.dat as inputs",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 10), banner);
  EXPECT_EQ(lines[10], " Opening spec file: ZRBX.specs               ");
  EXPECT_EQ(lines[11], " Species   Initial Abundance");
  // Species k stands at index 11 + k: S004 at 15, S124 at 135.
  EXPECT_EQ(lines[12], " S001      1.000000E-05");
  EXPECT_EQ(lines[15], " S004      1.000000E+00");
  EXPECT_EQ(lines[16], " S005      1.555760E-04");  // seeded from S004
  EXPECT_EQ(lines[135], " S124      1.000000E-05");
  EXPECT_EQ(lines[136], " Opening rate file: ZRBXrxns.rates           ");
  EXPECT_EQ(lines[137], " Set accuracy...");
  EXPECT_EQ(lines.back(), " DONE...");
  // Ten report lines for each of the 892 reactions. The cut-off reaction files further down rest
  // on the same count.
  EXPECT_EQ(split_lines(zrb_test::read_file(dir.file("ZRB_rates_ouput.dat"))).size(), 8920u);
  // With no passes the results file holds a single line.
  EXPECT_EQ(split_lines(zrb_test::read_file(dir.file("ZRB_results.dat"))).size(), 1u);
}

TEST(Program, ValueTwoAndSwitchValuesOtherThanOneChangeNothing) {
  // Runs the default inputs with one setting replaced and returns the console followed by the rate
  // report, so a difference in either shows in one string comparison. Each call has its own
  // directory, so no output of an earlier run is left over.
  auto run_with = [](int line, const std::string& value) {
    TempDir dir;
    zrb_test::write_default_inputs(dir);
    auto inputs = zrb_test::default_run_inputs();
    inputs[line - 1] = value;
    zrb_test::write_file(dir.file("ZRB_surface_EQ_inputs.dat"), zrb_test::join_lines(inputs));
    zrb_test::ProgramRun run = zrb_test::run_program(dir);
    EXPECT_EQ(run.status, 0);
    return run.output + zrb_test::read_file(dir.file("ZRB_rates_ouput.dat"));
  };
  const std::string reference = run_with(2, "0");
  EXPECT_EQ(run_with(2, "99999"), reference);
  EXPECT_EQ(run_with(2, "1"), reference);
  EXPECT_EQ(run_with(19, "2"), reference);   // switch 3 = 2: off
  EXPECT_EQ(run_with(19, "-1"), reference);  // switch 3 = -1: off
  // Without this line the equalities above would also hold if setting 19 were never read. It shows
  // that the switch does reach the compared output.
  EXPECT_NE(run_with(19, "1"), reference);   // switch 3 on
}

TEST(Program, NonFiniteTunnellingDoesNotStopTheRun) {
  TempDir dir;
  zrb_test::write_default_inputs(dir);
  auto reactions = zrb_test::default_reactions();
  reactions[19].G = "0";  // reaction 20: kappa = 0/0
  // Overwrites the default reaction file. The other records keep their values, so the NaN comes
  // from reaction 20 alone.
  zrb_test::write_file(dir.file("ZRBXrxns.rates"), zrb_test::reaction_file(reactions));
  zrb_test::ProgramRun run = zrb_test::run_program(dir);
  EXPECT_EQ(run.status, 0);
  auto report = split_lines(zrb_test::read_file(dir.file("ZRB_rates_ouput.dat")));
  // The full length shows that the reactions after number 20 were still reported.
  ASSERT_EQ(report.size(), 8920u);
  // Reaction 20 starts at index 19 x 10 = 190, and the tunnelling correction is the sixth line of
  // its ten.
  EXPECT_EQ(report[190 + 5], "          Tunneling correction =          NaN");
}

// One row of the table below: how to damage a directory of good inputs, and what the run must then
// print, not print and leave behind. run_under comes last and has a default, so rows that need no
// wrapper command leave it out.
struct BadInput {
  const char* what;
  std::function<void(const TempDir&)> spoil;
  std::vector<std::string> messages;  // console lines that must appear
  const char* not_reached;            // a console text of a later stage
  int report_lines;                   // -1: no report file
  const char* run_under = "";         // a command the program runs under
};

// Each row breaks one thing in an otherwise good directory. The text that must not appear belongs
// to a stage after the failing one, which shows that the program stopped there and did not merely
// report the error and carry on.
TEST(Program, BadInputStopsWithStatusTwoAndSaysWhy) {
  using zrb_test::write_file;
  const std::vector<BadInput> cases = {
      {"missing run-inputs file",
       [](const TempDir& d) { std::filesystem::remove(d.file("ZRB_surface_EQ_inputs.dat")); },
       {" Could not open the run-inputs file ZRB_surface_EQ_inputs.dat: No such file or directory"},
       "Opening spec file",
       -1},
      {"22 run settings",
       [](const TempDir& d) {
         auto in = zrb_test::default_run_inputs();
         in.pop_back();
         write_file(d.file("ZRB_surface_EQ_inputs.dat"), zrb_test::join_lines(in));
       },
       {" Error in run-inputs file ZRB_surface_EQ_inputs.dat, line 23: the file ends before setting 23 "
        "(rule switch 7); 23 settings are needed"},
       "Opening spec file",
       -1},
      {"run temperature not a number",
       [](const TempDir& d) {
         // Index 5 is setting 6. With one setting to a line, the message gives the same number for
         // both.
         auto in = zrb_test::default_run_inputs();
         in[5] = "warm";
         write_file(d.file("ZRB_surface_EQ_inputs.dat"), zrb_test::join_lines(in));
       },
       {" Error in run-inputs file ZRB_surface_EQ_inputs.dat, line 6: setting 6 (run temperature) must "
        "be a real number, found 'warm'"},
       "Opening spec file",
       -1},
      {"missing species file",
       [](const TempDir& d) { std::filesystem::remove(d.file("ZRBX.specs")); },
       {" Opening spec file: ZRBX.specs               ", " Could not find species file...",
        " Species file 'ZRBX.specs' cannot be opened: No such file or directory"},
       "Opening rate file",
       -1},
      {"species record 7 unreadable",
       [](const TempDir& d) {
         // Index 6 is record 7. The message quotes the whole ten-column field, so 'abc' appears
         // behind seven blanks.
         auto sp = zrb_test::default_species();
         sp[6].abundance = "abc";
         write_file(d.file("ZRBX.specs"), zrb_test::species_file(sp));
       },
       {" From getspecies - could not read species 7",
        " Error in species file ZRBX.specs, record 7: the initial abundance (columns 16-25) is not a "
        "number: '       abc'"},
       "Species   Initial Abundance",
       -1},
      {"species file of 97 records",
       [](const TempDir& d) {
         // The 97 records that remain are good ones, so only the count can be at fault. The
         // message names the last record present, not the first one missing.
         auto sp = zrb_test::default_species();
         sp.resize(97);
         write_file(d.file("ZRBX.specs"), zrb_test::species_file(sp));
       },
       {" Error in species file ZRBX.specs: the file ends after record 97; 124 species records are "
        "needed"},
       "Species   Initial Abundance",
       -1},
      {"missing reaction file",
       [](const TempDir& d) { std::filesystem::remove(d.file("ZRBXrxns.rates")); },
       {" Opening rate file: ZRBXrxns.rates           ",
        " Could not open the reaction file ZRBXrxns.rates: No such file or directory"},
       "Set accuracy",
       0},
      {"reaction record 5 unreadable",
       [](const TempDir& d) {
         // The bad field starts with digits, so a conversion that stopped at the first wrong
         // character would accept it as 12. The whole field must be a number. Reactions 1 to 4 are
         // already in the report by then: 4 x 10 = 40 lines.
         auto rx = zrb_test::default_reactions();
         rx[4].G = "12a4";
         write_file(d.file("ZRBXrxns.rates"), zrb_test::reaction_file(rx));
       },
       {" Error in reaction file ZRBXrxns.rates, record 5: the activation energy/kB (columns 80-87) "
        "is not a number: '    12a4'"},
       "Set accuracy",
       40},
      {"reaction file of 800 records",
       [](const TempDir& d) {
         // As with the short species file, the records kept are good. All 800 are reported before
         // the end of the file is met, which gives 8000 lines.
         auto rx = zrb_test::default_reactions();
         rx.resize(800);
         write_file(d.file("ZRBXrxns.rates"), zrb_test::reaction_file(rx));
       },
       {" Error in reaction file ZRBXrxns.rates: the file ends after record 800; 892 reaction records "
        "are needed"},
       "Set accuracy",
       8000},
      {"rate report cannot be created",
       [](const TempDir& d) { std::filesystem::create_directory(d.file("ZRB_rates_ouput.dat")); },
       {" Could not create the rate report ZRB_rates_ouput.dat: Is a directory"},
       "Opening rate file",
       -1},
      // Under a file-size limit of a third of the report (308632 bytes).
      // (A link to /dev/full at the report's name no longer reaches the
      // device: a link at an output name is replaced, never followed.)
      {"rate report cannot be written",
       [](const TempDir&) {},
       {" Could not write the rate report ZRB_rates_ouput.dat: File too large"},
       "Set accuracy",
       -1,
       "prlimit --fsize=100000:100000"},
  };
  for (const BadInput& c : cases) {
    TempDir dir;
    // The good files go in first and are spoiled afterwards. In the other order the defaults would
    // put back what the row had removed or changed.
    zrb_test::write_default_inputs(dir);
    c.spoil(dir);
    // The third argument carries a wrapper command here and an environment assignment in the
    // options test below. It is empty for most rows.
    zrb_test::ProgramRun run = zrb_test::run_program(dir, "", c.run_under);
    EXPECT_EQ(run.status, 2) << c.what;
    auto lines = split_lines(run.output);
    // Messages are compared as whole lines, trailing blanks included, so a message with extra text
    // on its line does not count. The text of the later stage is searched for as a substring
    // anywhere in the output.
    for (const std::string& m : c.messages)
      EXPECT_NE(std::find(lines.begin(), lines.end(), m), lines.end()) << c.what << ":\n" << run.output;
    EXPECT_FALSE(contains(run.output, c.not_reached)) << c.what << ":\n" << run.output;
    // A row with -1 skips this check altogether. A row with 0 expects an empty report: the missing
    // reaction file is noticed before any reaction is written.
    if (c.report_lines >= 0) {
      std::string report = zrb_test::read_file(dir.file("ZRB_rates_ouput.dat"));
      EXPECT_EQ(split_lines(report).size(), static_cast<std::size_t>(c.report_lines)) << c.what;
    }
  }
}

// The console shows the name as given, while the file is opened under its first 20 characters.
TEST(Program, SpeciesFileNameLongerThanTwentyCharacters) {
  TempDir dir;
  zrb_test::write_default_inputs(dir);
  auto inputs = zrb_test::default_run_inputs();
  // The quotes belong to the input line and not to the name.
  inputs[8] = "'species_for_run_01.dat'";  // 22 characters
  zrb_test::write_file(dir.file("ZRB_surface_EQ_inputs.dat"), zrb_test::join_lines(inputs));
  // Only the cut name, species_for_run_01.d, exists in the directory, so status 0 shows that this
  // is the name opened.
  std::filesystem::rename(dir.file("ZRBX.specs"), dir.file("species_for_run_01.d"));
  zrb_test::ProgramRun run = zrb_test::run_program(dir);
  EXPECT_EQ(run.status, 0) << run.output;
  // The name is padded to 25 columns on the console: 22 characters and three blanks here, ten and
  // fifteen for ZRBX.specs.
  EXPECT_TRUE(contains(run.output, " Opening spec file: species_for_run_01.dat   \n"));
}

// The command line and the environment: --fast, --closed and --recover are
// the options, and ZRB_SIMD may force a vector path. Anything the program cannot honour
// stops it with status 2 and a line that says what to use, before the
// banner.
TEST(Program, OptionsAndVectorPathsItCannotHonourStopWithStatusTwo) {
  struct Case {
    const char* arguments;
    const char* environment;
    int status;
    const char* first_line;  // "" for the banner's first line
  };
  // Accepted rows expect two blanks, the banner's first line. Refused rows expect the complete
  // message, so a change to the list of options or vector paths in the program's text must be made
  // here too.
  const Case cases[] = {
      {"", "ZRB_SIMD=scalar", 0, "  "},
      {"", "ZRB_SIMD=", 0, "  "},  // empty: the processor's widest
      {"--fast", "", 0, "  "},
      {"--recover", "", 0, "  "},
      {"--fast --recover", "", 0, "  "},
      {"--closed --fast", "", 0, "  "},
      {"--closed --recover", "", 0, "  "},
      {"--fasst", "", 2,
       " Unknown argument '--fasst'; the options are --fast (the fast mode), --closed (a closed "
       "vessel) and --recover (restart the integrator after ISTATE -4 or -5)"},
      {"extra", "", 2,
       " Unknown argument 'extra'; the options are --fast (the fast mode), --closed (a closed "
       "vessel) and --recover (restart the integrator after ISTATE -4 or -5)"},
      {"", "ZRB_SIMD=sse3", 2,
       " ZRB_SIMD='sse3' is not a vector path; use scalar, sse2 or avx2, or unset ZRB_SIMD"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    zrb_test::write_default_inputs(dir);
    const zrb_test::ProgramRun run = zrb_test::run_program(dir, c.arguments, c.environment);
    EXPECT_EQ(run.status, c.status) << c.arguments << " " << c.environment;
    const auto lines = split_lines(run.output);
    // Must stop the test, since lines[0] is read next.
    ASSERT_FALSE(lines.empty()) << c.arguments << " " << c.environment;
    EXPECT_EQ(lines[0], c.first_line) << c.arguments << " " << c.environment;
    // A refused run prints its message and nothing else, so the banner cannot have been started.
    if (c.status != 0) {
      EXPECT_EQ(lines.size(), 1u) << run.output;
    }
  }
}

// --help says what the program reads and writes and ends with status 0,
// without reading or writing any file of the directory (no banner, no lock).
TEST(Program, HelpNamesEveryFileItReadsAndWritesAndEndsWithStatusZero) {
  TempDir dir;
  // A full set of good inputs is supplied on purpose: if --help were ignored, the run would go
  // through and leave the output files that are looked for at the end.
  zrb_test::write_default_inputs(dir);
  const zrb_test::ProgramRun run = zrb_test::run_program(dir, "--help");
  EXPECT_EQ(run.status, 0) << run.output;
  // The species file is looked for by description because its name is itself a setting.
  for (const char* name : {"ZRB_surface_EQ_inputs.dat", "species file", "ZRBXrxns.rates", "ZRB_rates_ouput.dat",
                           "ZRB_results.dat", "ZRB_isotope_results.dat", "--fast", "--closed", "--recover", "ZRB_SIMD"})
    EXPECT_TRUE(contains(run.output, name)) << name << " not in:\n" << run.output;
  EXPECT_EQ(split_lines(run.output)[0], "Usage: ZRB_surface_EQ [--fast] [--closed] [--recover]");
  for (const char* written : {"ZRB_rates_ouput.dat", "ZRB_results.dat", "ZRB_isotope_results.dat"})
    EXPECT_FALSE(std::filesystem::exists(dir.file(written))) << written;
}

// The fast mode says so on the console, after "Set accuracy...".
TEST(Program, TheFastModeSaysSoOnTheConsole) {
  TempDir dir;
  zrb_test::write_default_inputs(dir);
  const zrb_test::ProgramRun run = zrb_test::run_program(dir, "--fast");
  ASSERT_EQ(run.status, 0) << run.output;
  const auto lines = split_lines(run.output);
  // Guards the fixed indices up to 139.
  ASSERT_GT(lines.size(), 140u);
  // Same index as in the exact mode: the option adds its two lines after this one and nothing
  // before it.
  EXPECT_EQ(lines[137], " Set accuracy...");
  EXPECT_EQ(lines[138],
            " Fast mode: analytic Jacobian and sparse LU; the results differ from the exact");
  EXPECT_EQ(lines[139], " mode (no option) in their last digits.");
}

// A closed vessel says so too, after the fast mode's lines when both are
// asked; with no passes (these inputs) nothing else of its console differs.
TEST(Program, AClosedVesselSaysSoOnTheConsole) {
  // Two directories, so that neither run finds the other's output files.
  TempDir open_dir, closed_dir;
  zrb_test::write_default_inputs(open_dir);
  zrb_test::write_default_inputs(closed_dir);
  // Both runs use --fast, so --closed is the only difference between the two consoles.
  const zrb_test::ProgramRun open = zrb_test::run_program(open_dir, "--fast");
  const zrb_test::ProgramRun run = zrb_test::run_program(closed_dir, "--fast --closed");
  ASSERT_EQ(run.status, 0) << run.output;
  const auto lines = split_lines(run.output);
  // Guards indices 140 and 141 and the end of the range erased below.
  ASSERT_GT(lines.size(), 142u);
  EXPECT_EQ(lines[137], " Set accuracy...");
  EXPECT_EQ(lines[140],
            " Closed system: the H2, HD and CO sources (species 4, 5, 6, 110, 111) are");
  EXPECT_EQ(lines[141], " consumed by their reactions; deltas against the initial source ratios.");
  std::vector<std::string> without = lines;
  without.erase(without.begin() + 140, without.begin() + 142);
  EXPECT_EQ(without, split_lines(open.output));
}

}  // namespace

// The species table: getspecies, the seeding of the isotope sources, the
// partition functions and the species echo.
#include "driver/species_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "driver/physical_constants.h"
#include "test_inputs.h"

namespace {

using zrb::driver::SpeciesName;
using zrb::driver::SpeciesTable;
using zrb::SpeciesVector;
using zrb_test::default_species;
using zrb_test::SpeciesEntry;

// Builds a blank-padded name to compare with table entries. The terminating NUL is not copied, and
// s must fit the array, since its length is not checked.
zrb::driver::SpeciesName name8(const char* s) {
  SpeciesName n;
  n.fill(' ');
  std::memcpy(n.data(), s, std::strlen(s));
  return n;
}

// Sets the species file name and no other setting. Names longer than 25 characters are cut and
// shorter ones are padded with blanks, the same form the run-inputs reader stores.
zrb::driver::RunSettings settings_naming(const std::string& file) {
  zrb::driver::RunSettings s;
  std::memset(s.species_file, ' ', sizeof s.species_file);
  std::memcpy(s.species_file, file.data(), std::min<std::size_t>(file.size(), 25));
  return s;
}

// Result of one call to read_species_table, with the captured console text. load zeroes table and
// Y first, so entries the reader did not reach show as zero.
struct Loaded {
  bool ok;
  SpeciesTable table;
  SpeciesVector Y;
  std::string console;
};

// Runs the species stage in a directory holding `files`.
Loaded load(const std::vector<SpeciesEntry>& entries, const std::string& setting = "ZRBX.specs",
            const std::string& file = "ZRBX.specs") {
  // setting is the name given to the program and file the name on disk; they differ when a test
  // wants the open to fail or the name to be cut. The file is written before entering the
  // directory, and here is destroyed before dir because locals go in reverse order.
  zrb_test::TempDir dir;
  zrb_test::write_file(dir.file(file), zrb_test::species_file(entries));
  zrb_test::InDirectory here(dir);
  Loaded r;
  std::memset(&r.table, 0, sizeof r.table);
  std::memset(&r.Y, 0, sizeof r.Y);
  testing::internal::CaptureStdout();
  zrb::Console console;
  r.ok = zrb::driver::read_species_table(settings_naming(setting), ".", &r.table, &r.Y, console);
  r.console = testing::internal::GetCapturedStdout();
  return r;
}

// Three records test the number forms, and the last default record shows that reading went on to
// the end. An explicit decimal point overrides the implied ones, so 16.04 is not scaled, while
// 12345 becomes 123.45. With its blanks dropped, the third abundance reads as 1.5E2, which is 150.
TEST(SpeciesTable, ReadsRecordsInFileOrder) {
  auto entries = default_species();
  entries[0] = {"", "H2g", "12345", "1000000"};       // blank index; implied decimals
  entries[1] = {"-999", "CH4g", "1.5D-03", "16.04"};  // any index; D exponent
  entries[2] = {"3", "CH3D", " 1 . 5 E 2", "  "};       // blanks inside ignored; blank mass is 0
  Loaded r = load(entries);
  ASSERT_TRUE(r.ok) << r.console;
  EXPECT_EQ(r.console, " Opening spec file: ZRBX.specs               \n");
  EXPECT_EQ(r.table.name(1), name8("H2g"));
  EXPECT_EQ(r.Y(1), 123.45);   // "12345" read as hundredths
  EXPECT_EQ(r.table.mass(1), 1.0);  // "1000000" read as millionths
  EXPECT_EQ(r.table.name(2), name8("CH4g"));
  EXPECT_EQ(r.Y(2), 1.5e-3);
  EXPECT_EQ(r.table.mass(2), 16.04);
  EXPECT_EQ(r.Y(3), 150.0);
  EXPECT_EQ(r.table.mass(3), 0.0);
  EXPECT_EQ(r.table.name(124), name8("S124"));
  EXPECT_EQ(r.table.mass(124), 124.0);
}

// entries counts from 0 and Y from 1, so entries[3] is Y(4). The file gives the seeded species
// values far from the expected ones, so a result taken from the file could not pass.
TEST(SpeciesTable, SeedsTheIsotopeSourcesWhateverTheFileSays) {
  auto entries = default_species();
  entries[3].abundance = "2.0";       // Y(4), the H2 source
  entries[4].abundance = "77.0";      // Y(5), overwritten
  entries[5].abundance = "0";         // Y(6), overwritten
  entries[109].abundance = "0.5";     // Y(110), the CO source
  entries[110].abundance = "-1.0";    // Y(111), overwritten
  Loaded r = load(entries);
  ASSERT_TRUE(r.ok) << r.console;
  EXPECT_EQ(r.Y(5), 2.0 * 0.000155576);  // D/H of VSMOW
  EXPECT_EQ(r.Y(6), r.Y(5));
  EXPECT_EQ(r.Y(111), 0.5 * 0.01123720034956932);  // 13C/12C of VPDB, single precision widened
  EXPECT_EQ(zrb::driver::SEEDING_13C_12C, 0.01123720034956932);
  // The two sources keep the abundances from the file; seeding reads them but does not change
  // them.
  EXPECT_EQ(r.Y(4), 2.0);
  EXPECT_EQ(r.Y(110), 0.5);

  // The echo shows the seeded values: 3.11152E-04 = 2 x 0.000155576,
  // 5.618600E-03 = 0.5 x 0.0112372 rounded to 7 digits.
  testing::internal::CaptureStdout();
  zrb::Console console;
  zrb::driver::print_species_echo(r.table, r.Y, console);
  auto lines = zrb_test::split_lines(testing::internal::GetCapturedStdout());
  // One header and 124 species, which makes lines[n] the line of species n.
  ASSERT_EQ(lines.size(), 125u);
  EXPECT_EQ(lines[5], " S005      3.111520E-04");
  EXPECT_EQ(lines[6], " S006      3.111520E-04");
  EXPECT_EQ(lines[111], " S111      5.618600E-03");
}

// Species 1 to 3 are free to carry test values because seeding overwrites 5, 6 and 111. They cover
// a short name, a zero abundance and a name that fills all eight characters.
TEST(SpeciesTable, EchoLayout) {
  auto entries = default_species();
  entries[0] = {"1", "H2g", "1.0E-05", "2.0"};
  entries[1] = {"2", "CH3D", "0", "17.0"};
  entries[2] = {"3", "ABCDEFGH", "123456.789", "1.0"};
  Loaded r = load(entries);
  ASSERT_TRUE(r.ok);
  testing::internal::CaptureStdout();
  zrb::Console console;
  zrb::driver::print_species_echo(r.table, r.Y, console);
  auto lines = zrb_test::split_lines(testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 125u);
  // Header: blank, "Species", two blanks, " Initial Abundance".
  EXPECT_EQ(lines[0], " Species   Initial Abundance");
  // Blank, 8-character name, two blanks, 1PE12.6.
  EXPECT_EQ(lines[1], " H2g       1.000000E-05");
  EXPECT_EQ(lines[2], " CH3D      0.000000E+00");
  // 123456.789 is 1.23456789E+05, which rounds up in the sixth decimal to 1.234568.
  EXPECT_EQ(lines[3], " ABCDEFGH  1.234568E+05");
  EXPECT_EQ(lines[124], " S124      1.000000E-05");
}

// The tolerance is about 1e-15 of the value, a handful of steps between neighbouring doubles: near
// 9.78e15 they lie 2 apart and the margin is 9.79. A change in the order of the multiplications
// may still pass, but a constant altered in its last digits does not.
TEST(SpeciesTable, PartitionFunctionOfOneAmuAt298K) {
  const double m = 1.0 * zrb::physics::M_NUCLEON;
  // By hand: 2 PI m = 6.28318530716 x 1.66056e-27 = 1.04336061936576096e-26;
  // times T = 298.15: 3.110779686639016e-24; times KB: 4.294929082155024e-47;
  // over H^2 = 4.39062613924e-67: q = 9.78204234646691979e19 per m^2.
  // Surface: q x 1e-4 = 9.78204234646691979e15 per cm^2.
  EXPECT_NEAR(zrb::driver::partition_function(m, 298.15, false), 9.78204234646691979e15, 9.79e15 * 1e-15);
  // Gas: q^1.5 x 1e-6 = 9.67485150225228580e23 per cm^3.
  EXPECT_NEAR(zrb::driver::partition_function(m, 298.15, true), 9.67485150225228580e23, 9.68e23 * 1e-15);
}

// The position decides, not the end of the name: 13CH4g has its g as character 6 and CH3Dg as
// character 5, so neither counts as gas. xxgg has the marker in both places.
TEST(SpeciesTable, GasMarkerIsALowerCaseGInCharacterThreeOrFour) {
  struct {
    const char* name;
    bool gas;
  } cases[] = {
      {"H2g", true},    {"HDg", true},   {"CH4g", true},  {"D2Og", true},  {"13CH4g", false},
      {"gH2", false},   {"CH3Dg", false}, {"H2G", false},  {"CH4G", false}, {"g", false},
      {"xxgg", true},   {"CH4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(zrb::driver::is_gas_species(name8(c.name)), c.gas) << c.name;

  // derive_species_properties picks the form by the marker, after converting
  // the masses to kg.
  auto entries = default_species();
  // All three get the same mass, so the marker alone explains why the results differ, 9.782e15 for
  // the surface form and 9.675e23 for the gas form.
  entries[0] = {"1", "Xg", "0", "1.0"};    // 'g' is character 2: surface
  entries[1] = {"2", "H2g", "0", "1.0"};   // gas
  entries[2] = {"3", "CH4g", "0", "1.0"};  // gas
  Loaded r = load(entries);
  ASSERT_TRUE(r.ok);
  // Changes the table in place: mass(1) is 1.0 before the call and 1.66056e-27 after it, so code
  // using the masses must know which side of this call it is on.
  zrb::driver::derive_species_properties(298.15, &r.table);
  EXPECT_EQ(r.table.mass(1), 1.66056e-27);
  EXPECT_EQ(r.table.mass(124), 124.0 * 1.66056e-27);
  // The expected value has four digits, so the margin is about one part in ten thousand. The last
  // check of this test makes up for that with an exact comparison against partition_function.
  EXPECT_NEAR(r.table.Qt(1), 9.782e15, 1e12);
  EXPECT_NEAR(r.table.Qt(2), 9.675e23, 1e20);
  EXPECT_NEAR(r.table.Qt(3), 9.675e23, 1e20);
  EXPECT_EQ(r.table.Qt(1), zrb::driver::partition_function(1.66056e-27, 298.15, false));
}

TEST(SpeciesTable, OpensTheFirstTwentyCharactersOfTheName) {
  // 22 characters; the file on disk is named by the first 20.
  Loaded r = load(default_species(), "abcdefghijklmnopqrstuv", "abcdefghijklmnopqrst");
  EXPECT_TRUE(r.ok) << r.console;
  // The console line shows the name as read.
  EXPECT_EQ(r.console, " Opening spec file: abcdefghijklmnopqrstuv   \n");

  // Now the file on disk carries all 22 characters. The open fails because the program still looks
  // for the first 20, and the message quotes that shortened name.
  Loaded missing = load(default_species(), "abcdefghijklmnopqrstuv", "abcdefghijklmnopqrstuv");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.console.find("'abcdefghijklmnopqrst' cannot be opened"), std::string::npos)
      << missing.console;
}

// load still writes ZRBX.specs, so the directory is not empty; the setting simply names another
// file. The opening line comes before the attempt and shows the padded name, while the error line
// shows it without the padding.
TEST(SpeciesTable, MissingFile) {
  Loaded r = load(default_species(), "NOSUCH.specs");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.console,
            " Opening spec file: NOSUCH.specs             \n"
            " Could not find species file...\n"
            " Species file 'NOSUCH.specs' cannot be opened: No such file or directory\n");
}

// The quoted field text shows the fixed columns: abc sits at the right of a field of ten, after
// seven blanks. The index must be a number although its value is not used, and a tab does not
// count as a blank.
TEST(SpeciesTable, UnreadableRecordNamesRecordAndField) {
  struct {
    SpeciesEntry entry;
    const char* detail;
  } cases[] = {
      {{"7", "CH3", "abc", "15.0"},
       "the initial abundance (columns 16-25) is not a number: '       abc'"},
      {{"7", "CH3", "1.0E-05", "15.0.0"}, "the mass (columns 27-35) is not a number: '   15.0.0'"},
      {{"x7", "CH3", "1.0E-05", "15.0"}, "the index (columns 2-5) is not a number: '  x7'"},
      {{"7", "CH3", "1.0E-05", "\t15.0"}, "the mass (columns 27-35) is not a number"},
  };
  for (const auto& c : cases) {
    auto entries = default_species();
    // Index 6 is record 7, the number both error lines must show.
    entries[6] = c.entry;
    Loaded r = load(entries);
    EXPECT_FALSE(r.ok);
    auto lines = zrb_test::split_lines(r.console);
    // The opening line, the general failure line and the line with the detail.
    ASSERT_EQ(lines.size(), 3u) << r.console;
    EXPECT_EQ(lines[1], " From getspecies - could not read species 7");
    // rfind with position 0 can match at the start alone, so this tests how the line begins.
    EXPECT_EQ(lines[2].rfind(" Error in species file ZRBX.specs, record 7: ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(c.detail), std::string::npos) << lines[2];
  }
}

TEST(SpeciesTable, ShortFileIsAnEndOfFileError) {
  auto entries = default_species();
  // The end is met when record 101 is wanted, and the message gives the number of records read,
  // 100. For an empty file that number is 0.
  entries.resize(100);
  Loaded r = load(entries);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(zrb_test::split_lines(r.console).back(),
            " Error in species file ZRBX.specs: the file ends after record 100; 124 species records "
            "are needed");

  Loaded empty = load({});
  EXPECT_FALSE(empty.ok);
  EXPECT_NE(empty.console.find("the file ends after record 0;"), std::string::npos);
}

// Writes the file itself because load builds well-formed records from entries and cannot add text
// beyond them.
TEST(SpeciesTable, LongRecordsAndExtraRecordsAreIgnored) {
  auto entries = default_species();
  entries[0].mass = "1.0";
  std::string text = zrb_test::species_file(entries);
  // Characters after column 35 and records after 124.
  std::string first = zrb_test::species_record(entries[0]);
  // Replaces the characters of record 1 but not its line end, so the 400 extra characters stay on
  // the same line. Finding S002 as species 2 below shows that the reader skips to the next line
  // and does not take the surplus as a record.
  text.replace(0, first.size(), first + "  trailing words 123 abc" + std::string(400, 'x'));
  // This is record 125. It would fail as numbers, so a successful read shows that reading stops
  // after 124.
  text += "this record is never read\n";
  zrb_test::TempDir dir;
  zrb_test::write_file(dir.file("ZRBX.specs"), text);
  zrb_test::InDirectory here(dir);
  SpeciesTable t;
  SpeciesVector Y;
  testing::internal::CaptureStdout();
  zrb::Console out;
  bool ok = zrb::driver::read_species_table(settings_naming("ZRBX.specs"), ".", &t, &Y, out);
  std::string console = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << console;
  EXPECT_EQ(t.mass(1), 1.0);
  EXPECT_EQ(t.name(2), name8("S002"));
  EXPECT_EQ(t.name(124), name8("S124"));
}

}  // namespace

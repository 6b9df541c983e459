// Shared pieces of the fuzz targets: a private working directory, a quiet
// console, an invariant check that stops the fuzzer with a message, and an
// independent reading of fixed-column number fields to compare the
// program's parser with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zrb_fuzz {

// Makes a fresh directory under $TMPDIR (or /tmp) the working directory and
// sends standard output (the model's console) to /dev/null. The directory
// is removed when the process exits normally.
void enter_private_directory();

// Writes the bytes to a file of the working directory, replacing it.
void write_bytes(const char* name, const std::uint8_t* data, std::size_t size);

// An invariant that must hold: otherwise a message on standard error and
// abort(), which libFuzzer reports as a crash and saves the input.
void require(bool condition, const char* what);
void require_same_bits(double a, double b, const char* what);

// The fields of a fixed-column file as the model reads them: lines split
// at line feeds, one carriage return before the line feed dropped, columns
// past the end of a short line blank. Independent of driver/record_reader.
std::string record_columns(const std::string& line, int first, int width);
std::vector<std::string> records_of(const std::uint8_t* data, std::size_t size);

// Reference readings of a fixed-column numeric field, written from the
// reading rules (blanks ignored, an all-blank field is zero, E/D/e/d or a
// bare sign introduces the exponent, implied decimals when the field has
// no point, a result that overflows is not a number) on top of the C
// library's strtod/strtoll. They bear the parser's one limit: a field of
// 160 or more non-blank characters is not read.
// With `overflow`, it is set when the field is written as a number too
// large for a double.
bool reference_real(const std::string& field, int implied_decimals, double* value,
                    bool* overflow = nullptr);
bool reference_int(const std::string& field, int* value);

// The value written with %#.17g (always with a point, so implied decimals
// never apply) and read again by the program's parser: true when it reads
// back to the same bits.
bool reads_back(double value, int implied_decimals);

}  // namespace zrb_fuzz

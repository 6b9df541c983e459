#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

    fuzz/make_corpus.py [--out DIR]

The seeds are the bundled example's three input files and variants of them
with the faults that hand-edited and script-made inputs show: Windows line
ends, tabs, truncated and padded records, non-ASCII bytes, very long lines,
numbers with two points or two exponents, out-of-range exponents,
spelled-out non-finite values, missing, duplicate and extra records, and
empty or blank files, byte-order marks, records cut at every field and
numbers one column off. The field-parser seeds are single fields in each of
the columns the readers use. Re-running the script writes the same files.
"""

import argparse
import os

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "examples", "default")


def read(name):
    with open(os.path.join(EXAMPLE, name), "rb") as f:
        return f.read()


def lines(data):
    return data.split(b"\n")[:-1] if data.endswith(b"\n") else data.split(b"\n")


def join(ls):
    return b"".join(l + b"\n" for l in ls)


def put(line, first, text):
    """Columns first.. of a record replaced by text (the record padded first)."""
    line = line.ljust(first - 1 + len(text))
    return line[: first - 1] + text + line[first - 1 + len(text):]


def fixed_file_variants(data, numeric_fields):
    """Variants of a fixed-column file; numeric_fields are (first, width)."""
    ls = lines(data)
    first, width = numeric_fields[-1]
    v = {
        "example": data,
        "crlf": join([l + b"\r" for l in ls]),
        "no_final_line_feed": data.rstrip(b"\n"),
        "empty": b"",
        "blank_lines": b"\n" * 10,
        "truncated_half": join(ls[: len(ls) // 2]),
        "one_short": join(ls[:-1]),
        "extra_records": join(ls + ls[:3]),
        "duplicate_record": join(ls[:5] + [ls[4]] + ls[5:-1]),
        "tabs": join([l.replace(b"    ", b"\t") for l in ls]),
        "long_lines": join([l + b"x" * 300 if i % 40 == 0 else l for i, l in enumerate(ls)]),
        "non_ascii": join([put(l, 7, "\u00e9t\u00e9".encode()) for l in ls]),
        "short_records": join([l[: first + 2] for l in ls]),
    }
    v["byte_order_mark"] = b"\xef\xbb\xbf" + data
    v["cr_only"] = data.replace(b"\n", b"\r")
    v["unreadable_after_last"] = data + b"abcd\t1.2.3 NaN\n\xff\n"
    v["cr_inside_record"] = join([put(l, first + 1, b"\r") if i == 3 else l for i, l in enumerate(ls)])
    for i, (f, w) in enumerate(numeric_fields):
        v["one_column_left_%d" % i] = join([l[:f - 2] + l[f - 1:] if k == 3 else l for k, l in enumerate(ls)])
        v["one_column_right_%d" % i] = join([l[:f - 1] + b" " + l[f - 1:] if k == 3 else l for k, l in enumerate(ls)])
        v["no_point_%d" % i] = join([put(l, f, l[f - 1:f - 1 + w].replace(b".", b" ")) if k == 3 else l
                                     for k, l in enumerate(ls)])
    for cut in sorted({0, 1} | {f - 1 for f, _ in numeric_fields} | {f + w // 2 for f, w in numeric_fields}):
        v["cut_record_at_%d" % cut] = join([l[:cut] if k == 3 else l for k, l in enumerate(ls)])
    for tag, text in [("two_points", b"1.2.3"), ("two_exponents", b"1E2E3"), ("over", b"1E999"),
                      ("under", b"1E-999"), ("nan", b"NaN"), ("inf", b"Inf"), ("letters", b"abc")]:
        bad = list(ls)
        bad[2] = put(bad[2], first, text.rjust(width))
        v["field_" + tag] = join(bad)
    return v


def run_inputs_variants(data):
    ls = lines(data)
    v = {
        "example": data,
        "bare_values": join([l.split()[0] for l in ls]),
        "crlf": join([l + b"\r" for l in ls]),
        "tabs": join([l.replace(b"  ", b"\t") for l in ls]),
        "empty": b"",
        "blank_lines": b"\n\n\n",
        "twenty_two": join(ls[:22]),
        "blank_lines_between": b"\n".join(ls) + b"\n",
        "quoted_name": join(ls[:8] + [b"'ZRBX.specs' quoted"] + ls[9:]),
        "long_name": join(ls[:8] + [b"abcdefghijklmnopqrstuvwxyz"] + ls[9:]),
        "d_exponents": join([l.replace(b"E", b"D") for l in ls]),
        "non_ascii": join(ls[:8] + ["sp\u00e9cies".encode()] + ls[9:]),
        "byte_order_mark": b"\xef\xbb\xbf" + data,
        "cr_only": data.replace(b"\n", b"\r"),
        "duplicate_line": join(ls[:2] + [ls[2]] + ls[2:]),
        "records_after_last": data + b"1\ngarbage 1.2.3\n'unclosed",
        "long_comment": join([ls[0] + b" " + b"x" * 5000] + ls[1:]),
        "long_value": join([b"50." + b"0" * 200] + ls[1:]),
        "name_25": join(ls[:8] + [b"ZRBX.specs.0123456789abcd"] + ls[9:]),
        "name_quoted_doubled": join(ls[:8] + [b"'it''s a name, with / and blanks'"] + ls[9:]),
        "unclosed_quote": join(ls[:8] + [b"'ZRBX.specs"] + ls[9:]),
    }
    for tag, line, text in [("pass_minus_one", 0, b"-1"), ("step_zero", 2, b"0.0"),
                            ("step_negative", 2, b"-50.0"), ("tolerance_zero", 4, b"0"),
                            ("below_absolute_zero", 5, b"-300.0"), ("nan", 5, b"NaN"),
                            ("inf", 2, b"Infinity"), ("over", 3, b"1E999"),
                            ("under", 3, b"1E-999"), ("two_points", 2, b"1.2.3"),
                            ("integer_with_point", 0, b"20000.0"), ("null", 3, b", comma"),
                            ("slash", 10, b"/ slash"), ("integer_too_large", 0, b"2147483648"),
                            ("tab_inside", 2, b"5\t0.0"), ("temperature_huge", 5, b"1E300"),
                            ("sign_exponent", 3, b"1.0-4"), ("d_lower", 4, b"1.0d-6")]:
        bad = list(ls)
        bad[line] = text + b"   value"
        v[tag] = join(bad)
    return v


def field_seeds():
    """Field-parser inputs: mode byte (bit 7 integer, low bits % 10 implied
    decimals), first column - 1, width - 1, then the record."""
    seeds = {}
    specs = lines(read("ZRBX.specs"))[3]
    rates = lines(read("ZRBXrxns.rates"))[20]
    seeds["species_index"] = bytes([0x80, 1, 3]) + specs
    seeds["species_abundance"] = bytes([2, 15, 9]) + specs
    seeds["species_mass"] = bytes([6, 26, 8]) + specs
    seeds["reaction_number"] = bytes([0x80, 0, 3]) + rates
    seeds["reaction_coefficient1"] = bytes([4, 60, 9]) + rates
    seeds["reaction_coefficient2"] = bytes([2, 73, 4]) + rates
    seeds["reaction_activation"] = bytes([1, 79, 7]) + rates
    for tag, text in [("plain", b"  1.5E+03"), ("d_exponent", b"1.5D-3"), ("sign_exponent", b"1.5+3"),
                      ("blanks_inside", b" 1 2 . 5 "), ("implied", b"   12345"), ("two_points", b"1.2.3"),
                      ("two_exponents", b"1E2E3"), ("over", b"1E999"), ("under", b"1E-999"),
                      ("subnormal", b"4.9E-324"), ("nan", b"NaN"), ("inf", b"Inf"), ("tab", b"1.5\t"),
                      ("cr", b"1.5\r"), ("blank", b"        "), ("minus_zero", b"-0.0"),
                      ("long_digits", b"0." + b"1" * 120 + b"E5"), ("int_max", b"2147483647"),
                      ("int_over", b"2147483648")]:
        seeds["real_" + tag] = bytes([1, 0, len(text) - 1]) + text
        seeds["int_" + tag] = bytes([0x80, 0, len(text) - 1]) + text
    return seeds


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.path.join(HERE, "corpus"))
    args = ap.parse_args()
    corpora = {
        "run_inputs": run_inputs_variants(read("ZRB_surface_EQ_inputs.dat")),
        "species_file": fixed_file_variants(read("ZRBX.specs"), [(2, 4), (16, 10), (27, 9)]),
        "reaction_file": fixed_file_variants(read("ZRBXrxns.rates"), [(1, 4), (61, 10), (74, 5), (80, 8)]),
        "field_input": field_seeds(),
    }
    for target, seeds in corpora.items():
        d = os.path.join(args.out, target)
        os.makedirs(d, exist_ok=True)
        for name, data in sorted(seeds.items()):
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()

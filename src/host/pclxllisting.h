// Readable listing of a spool file: the PJL lines, the stream header, one
// line per PCL XL operator with its attributes and the lengths of its data
// blocks, and the text after the closing UEL.  Bytes that a terminal would
// act on never reach it: texts are shown escaped.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "host/pclxlreader.h"

namespace pclxl {

// Names of the binding's operators and attributes; empty for a code that
// has no name here.
std::string OperatorName(std::uint8_t code);
std::string AttributeName(std::uint16_t id);

// One value as the listing shows it: scalars as numbers, points and boxes
// in parentheses, ubyte arrays of printable characters as quoted text, other
// arrays as their first elements and their length.
std::string FormatValue(const Value& value);

// "  BeginPage Orientation=0 MediaSize=\"A4\"" and so on, one line per operator.
std::string FormatOperator(const Operator& op);

// A text as it is shown: printable ASCII and well-formed UTF-8 of printable
// characters as they are, every other byte as \xNN.
std::string EscapeText(std::string_view text);

// True when the text in front of the binary part is a PCL XL job's: only
// PJL lines (and empty ones) and, when there is one, a stream header line
// (the binding, a space, then printable text with its ';' fields).
bool HasOnlyPjlText(const Job& job);

void WriteListing(const Job& job, std::ostream& out);

}  // namespace pclxl

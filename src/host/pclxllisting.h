// Readable listing of a spool file: the PJL lines, the stream header, one
// line per PCL XL operator with its attributes and the lengths of its data
// blocks, and the text after the closing UEL.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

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

void WriteListing(const Job& job, std::ostream& out);

}  // namespace pclxl

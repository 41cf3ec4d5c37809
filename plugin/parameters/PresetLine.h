#pragma once
// One value line of a preset file: the id in decimal, "=", the normalized value as
// "%.9g" writes it in the classic locale, and CR LF. The bytes never depend on the
// stream's locale, precision or platform line end, so a file written on a machine
// whose users write decimal commas reads the same everywhere.

#include <cstdint>
#include <iosfwd>
#include <string>

namespace KorvaneVX {

inline constexpr char kPresetLineEnd[] = "\r\n";

// "%.9g" in the classic locale: 0, 1, 0.5, 0.333333333, 2.5e-06.
std::string formatPresetValue(double value);

void writePresetLine(std::ostream& out, uint32_t id, double value);

}  // namespace KorvaneVX

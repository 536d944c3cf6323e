#pragma once

// The size of a file as the user reads it, in French and in decimal units: "512 octets", "12 ko",
// "1,5 Mo", "1,02 Go". A unit is 1000 of the one below it, as file managers count; kilobytes are
// whole, megabytes carry one decimal and gigabytes two, with no trailing zero.

#include <QString>

#include <cstdint>

namespace zelvo {

QString byteCountText(std::int64_t bytes);

} // namespace zelvo

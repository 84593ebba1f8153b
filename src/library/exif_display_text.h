// The stored text forms of photo metadata: quoted EXIF texts, capture times,
// exposure times from EXIF and shutter speeds from the raw decoder. The
// catalogue keeps exactly these texts, so their form never changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumvane::library {

// An EXIF ASCII value as stored: each NUL-separated string in double quotes,
// '"' and '\' escaped with a backslash, bytes outside 0x20..0x7E as "\xhh",
// strings joined by ", ". The NUL that ends the last string starts no string
// of its own. `raw` is the value's bytes as they sit in the file.
std::string quoted_exif_text(std::string_view raw);

// A date-time value: "YYYY-MM-DD HH:MM:SS" when the first string of `raw`
// reads as an EXIF date-time ("YYYY:MM:DD HH:MM:SS", digits where digits
// belong; bytes after the 19th are ignored), else quoted_exif_text(raw).
std::string exif_date_time_text(std::string_view raw);

// ExposureTime from its first unsigned rational: "1/250 s", "1/1.3 s",
// "2.5 s", "0/1 s" for a zero numerator. None when the denominator is 0 and
// the numerator is not, where the value has no meaning.
std::optional<std::string> exposure_time_text(std::uint32_t numerator, std::uint32_t denominator);

// The raw decoder's shutter time t (seconds, > 0): "2.000" for t >= 1,
// "1/250" when round(1/t) > 1, else "0.8000". No unit.
std::string raw_shutter_text(double seconds);

// The shortest decimal text that reads back as `value`, never in exponent
// form ("250", "1.3", "3.3333333333333335"). REQUIRES: finite.
std::string shortest_plain_decimal(double value);

}  // namespace lumvane::library

// Numbers written into JSON text by hand, where a stored format fixes their
// exact form.
#pragma once

#include <string>

namespace lumvane::base {

// Appends the shortest decimal text that reads back as the same 32-bit float:
// plain notation with ".0" after a whole number ("12.0", "0.001") while the
// decimal exponent stays within -7 < e < 13, exponent notation beyond it
// ("1e20", "1.5e-9"); "null" for a value that is not finite.
void append_float32_json(std::string& out, float value);

std::string float32_json_text(float value);

// The double whose shortest text is the float's shortest text (0.3f gives
// 0.3, not 0.30000001192092896), for JSON trees that print doubles.
// REQUIRES: value is finite.
double float32_as_shortest_double(float value);

// The same for a double, whose plain notation reaches a little further up
// and less far down: "1000000000000000.0", "0.00001", "0.10000000149011612",
// then "1e16" and "1e-6".
void append_float64_json(std::string& out, double value);

std::string float64_json_text(double value);

}  // namespace lumvane::base

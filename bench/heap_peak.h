// The bench's count of heap bytes: the program's operator new and delete are
// replaced so that a benchmark can report the peak its work reached.
#pragma once

#include <cstddef>

namespace lumvane::bench {

// Starts a new measurement from the bytes live now.
void reset_heap_peak();

// The most bytes live at once since the last reset, beyond those live at it.
std::size_t heap_peak_bytes();

}  // namespace lumvane::bench

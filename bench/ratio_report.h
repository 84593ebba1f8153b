// Pairs of benchmarks whose times the bench prints side by side as a ratio
// (ours / the reference tool's) after every run.
#pragma once

#include <string>

namespace lumvane::bench {

// Registers "<ours> / <reference>" to be printed; call at static-init time.
bool register_ratio(std::string ours, std::string reference);

}  // namespace lumvane::bench

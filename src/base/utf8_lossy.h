// Reading outside bytes as UTF-8 text without failing.
#pragma once

#include <string>
#include <string_view>

namespace lumvane::base {

// `bytes` as UTF-8 with every maximal invalid subsequence replaced by one
// U+FFFD, as the Unicode standard recommends.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace lumvane::base

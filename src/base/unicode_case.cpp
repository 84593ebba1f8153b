/*
 * Lower-cases UTF-8 text by Unicode rules, and gives ASCII-only case helpers and a code-point
 * count. Unicode mappings come from a private C.UTF-8 locale object shared by every call, so the
 * process locale is not touched. to_lower_unicode first decodes the whole text into units, keeping
 * invalid bytes raw, because the capital-sigma rule looks at cased letters on both sides. It then
 * writes each unit. U+0130 and U+03A3 are handled by hand and every other code point goes through
 * simple_lower.
 */
#include "base/unicode_case.h"

#include <locale.h>

#include <cstdint>
#include <cwctype>
#include <optional>
#include <vector>

#include "base/utf8.h"

namespace lumvane::base {

namespace {

// glibc's built-in C.UTF-8 carries the Unicode case tables; a locale object of
// our own leaves the process locale alone.
locale_t unicode_ctype() {
  // The function-local static is built on the first call only, and its initialisation is
  // thread-safe, so every caller shares one locale object.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}


std::uint32_t simple_lower(std::uint32_t cp) {
  // ASCII skips the locale: for example 'Q' (0x51) plus 32 gives 'q' (0x71).
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  return static_cast<std::uint32_t>(towlower_l(static_cast<wint_t>(cp), unicode_ctype()));
}

bool is_cased(std::uint32_t cp) {
  auto w = static_cast<wint_t>(cp);
  return iswupper_l(w, unicode_ctype()) || iswlower_l(w, unicode_ctype());
}

// Marks and the punctuation that may sit inside a word without ending it.
bool is_case_ignorable(std::uint32_t cp) {
  return cp == '\'' || cp == '.' || cp == ':' || cp == 0xB7 || cp == 0x2019 ||
         (cp >= 0x300 && cp <= 0x36F);
}

constexpr std::uint32_t kCapitalSigma = 0x3A3;

}  // namespace

std::string to_lower_unicode(std::string_view text) {
  // Decode first: the final-sigma rule looks at both neighbours.
  struct Unit {
    std::optional<std::uint32_t> cp;  // none: an invalid byte, copied as is
    // Read only when cp is empty; for decoded units it stays 0.
    char raw;
  };
  std::vector<Unit> units;
  units.reserve(text.size());
  for (std::string_view rest = text; !rest.empty();) {
    if (auto d = decode_utf8_prefix(rest)) {
      units.push_back({d->cp, 0});
      rest.remove_prefix(d->len);
    } else {
      units.push_back({std::nullopt, rest[0]});
      rest.remove_prefix(1);
    }
  }
  // Steps from `from` by step (-1 or +1) and skips case-ignorable code points. It is true only
  // when the first other code point is cased; an invalid byte or the edge of the text gives false.
  auto cased_neighbour = [&](std::size_t from, int step) {
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(from) + step;
         i >= 0 && i < static_cast<std::ptrdiff_t>(units.size()); i += step) {
      const auto& cp = units[static_cast<std::size_t>(i)].cp;
      if (!cp) return false;
      if (is_case_ignorable(*cp)) continue;
      return is_cased(*cp);
    }
    return false;
  };

  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (!units[i].cp) {
      out.push_back(units[i].raw);
      continue;
    }
    std::uint32_t cp = *units[i].cp;
    if (cp == 0x130) {
      // U+0130 lowers to two code points, 'i' and the combining dot U+0307, written directly as
      // bytes.
      out += "i\xCC\x87";
    } else if (cp == kCapitalSigma) {
      // Example: in "ΟΔΟΣ " the sigma has a cased letter before it and a space after, so it
      // becomes final ς (U+03C2). In "ΣΑ" nothing cased precedes it, so it becomes σ (U+03C3).
      bool word_final = cased_neighbour(i, -1) && !cased_neighbour(i, +1);
      append_utf8(out, word_final ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, simple_lower(cp));
    }
  }
  return out;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace lumvane::base

/*
 * Parses export settings from JSON and derives two sizes from them: a photo's output size and the
 * largest edge a source is decoded to. Each enum is read by exact match against its spelling
 * table, and the numbers go through the base JSON reader. Both size functions treat a custom size
 * the same way: the value is converted to pixels at 300 per inch, rounded half away from zero and
 * held to 1..2^32-1. The types that are accepted but not written yet are named here, and each is
 * turned into one error text.
 */
#include "export/export_settings.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "base/json_reader.h"

namespace lumvane::exporting {
namespace {

// Pairs a JSON spelling with its enum value for read_variant.
template <class E>
struct Spelling {
  std::string_view json;
  E value;
};

// Matching is exact, so order does not affect matching. It only sets the order of names in the
// "expected one of" message.
constexpr std::array<Spelling<ExportImageType>, 8> kImageTypes = {{
    {"jpg", ExportImageType::kJpg},
    {"tif", ExportImageType::kTif},
    {"png", ExportImageType::kPng},
    {"jxl", ExportImageType::kJxl},
    {"avif", ExportImageType::kAvif},
    {"dng", ExportImageType::kDng},
    {"original-settings", ExportImageType::kOriginalSettings},
    {"original", ExportImageType::kOriginal},
}};
constexpr std::array<Spelling<DimensionMode>, 3> kDimensionModes = {{
    {"small", DimensionMode::kSmall}, {"full", DimensionMode::kFull}, {"custom", DimensionMode::kCustom}}};
constexpr std::array<Spelling<EdgeMode>, 2> kEdgeModes = {{{"long", EdgeMode::kLong}, {"short", EdgeMode::kShort}}};
constexpr std::array<Spelling<SizeUnit>, 3> kSizeUnits = {
    {{"pixels", SizeUnit::kPixels}, {"inches", SizeUnit::kInches}, {"cm", SizeUnit::kCm}}};

// The target edge for `small`, and also the decode budget for `small`.
constexpr std::uint32_t kSmallEdge = 2048;
constexpr double kMaxEdge = std::numeric_limits<std::uint32_t>::max();

// A non-string value throws the reader's type error. An unknown spelling lists the choices: two
// read "expected `long` or `short`", and more read "expected one of `small`, `full`, `custom`".
template <class E, std::size_t N>
E read_variant(const nlohmann::json& v, const std::array<Spelling<E>, N>& spellings) {
  if (!v.is_string()) base::throw_invalid_type(v, "string or map");
  const std::string& text = v.get_ref<const std::string&>();
  for (const auto& s : spellings) {
    if (s.json == text) return s.value;
  }
  std::string expected = N == 2 ? "" : "one of ";
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) expected += N == 2 ? " or " : ", ";
    expected += "`" + std::string(spellings[i].json) + "`";
  }
  throw base::JsonReadError("unknown variant `" + text + "`, expected " + expected);
}

// sizeValue in pixels (300 pixels per inch).
double custom_edge_px(const ExportSettingsDto& s) {
  switch (s.size_unit) {
    case SizeUnit::kPixels: return s.size_value;
    case SizeUnit::kInches: return s.size_value * 300.0;
    case SizeUnit::kCm: return s.size_value / 2.54 * 300.0;
  }
  return s.size_value;
}

// NaN, infinity, zero and negative values all count as no custom size, so the callers keep the
// full size or budget.
bool has_custom_size(const ExportSettingsDto& s) { return std::isfinite(s.size_value) && s.size_value > 0; }

// Half away from zero, then held to [1, 2^32 - 1].
std::uint32_t round_edge(double v) {
  const double r = std::round(v);
  if (!(r >= 1)) return 1;
  if (r >= kMaxEdge) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

}  // namespace

// An enum value outside the cases gives an empty name.
std::string_view display_name(ExportImageType type) {
  switch (type) {
    case ExportImageType::kJpg: return "Jpg";
    case ExportImageType::kTif: return "Tif";
    case ExportImageType::kPng: return "Png";
    case ExportImageType::kJxl: return "Jxl";
    case ExportImageType::kAvif: return "Avif";
    case ExportImageType::kDng: return "Dng";
    case ExportImageType::kOriginalSettings: return "OriginalSettings";
    case ExportImageType::kOriginal: return "Original";
  }
  return "";
}

std::string_view display_name(DimensionMode mode) {
  switch (mode) {
    case DimensionMode::kSmall: return "Small";
    case DimensionMode::kFull: return "Full";
    case DimensionMode::kCustom: return "Custom";
  }
  return "";
}

ExportSettingsDto read_export_settings(const nlohmann::json& v) {
  base::RecordFields fields(v, "ExportSettingsDto",
                            {"imageType", "dimensionMode", "edgeMode", "sizeValue", "sizeUnit", "quality"});
  ExportSettingsDto s;
  s.image_type = read_variant(fields.required("imageType"), kImageTypes);
  s.dimension_mode = read_variant(fields.required("dimensionMode"), kDimensionModes);
  s.edge_mode = read_variant(fields.required("edgeMode"), kEdgeModes);
  s.size_value = base::read_f64(fields.required("sizeValue"));
  s.size_unit = read_variant(fields.required("sizeUnit"), kSizeUnits);
  // Read as an unsigned byte, so 300 or -1 is rejected and not clamped.
  s.quality = base::read_u8(fields.required("quality"));
  return s;
}

// Only JsonReadError becomes an Error; any other exception propagates.
Result<ExportSettingsDto> export_settings_from_json(const nlohmann::json& v) {
  try {
    return read_export_settings(v);
  } catch (const base::JsonReadError& e) {
    return Error{e.what()};
  }
}

bool is_refused_export_type(ExportImageType type) {
  return type == ExportImageType::kJxl || type == ExportImageType::kAvif || type == ExportImageType::kDng ||
         type == ExportImageType::kOriginalSettings;
}

Error export_format_unavailable_error(ExportImageType type) {
  return Error{"Export format " + std::string(display_name(type)) + " is not available yet"};
}

std::pair<std::uint32_t, std::uint32_t> export_target_dimensions(std::uint32_t width, std::uint32_t height,
                                                                 const ExportSettingsDto& settings) {
  // A zero side returns before the division below, so the reference edge is never 0.
  if (width == 0 || height == 0) return {width, height};
  double target = 0;
  switch (settings.dimension_mode) {
    case DimensionMode::kSmall: target = kSmallEdge; break;
    case DimensionMode::kFull: return {width, height};
    case DimensionMode::kCustom:
      if (!has_custom_size(settings)) return {width, height};
      target = round_edge(custom_edge_px(settings));
      break;
  }
  // Example: with `small` and the long edge, 6000x4000 gives scale 2048/6000 and becomes
  // 2048x1365. With the short edge it gives 2048/4000 = 0.512 and becomes 3072x2048. A 1000x800
  // source has its scale capped at 1 and stays as it is.
  const double reference = settings.edge_mode == EdgeMode::kLong ? std::max(width, height) : std::min(width, height);
  const double scale = std::min(target / reference, 1.0);
  // A scale within one epsilon of 1 keeps the source size exactly.
  if (std::abs(scale - 1.0) < std::numeric_limits<double>::epsilon()) return {width, height};
  return {round_edge(width * scale), round_edge(height * scale)};
}

// Example: custom 1000 px gives 1000 on the long edge and 4000 on the short edge. `small` with a
// crop factor of 2 gives 4096. `full` starts at 16384, so a crop factor cannot widen it.
std::uint32_t export_decode_budget(const ExportSettingsDto& settings, double crop_factor) {
  std::uint32_t budget = kMaxDecodeBudget;
  switch (settings.dimension_mode) {
    case DimensionMode::kSmall: budget = kSmallEdge; break;
    case DimensionMode::kFull: break;
    case DimensionMode::kCustom: {
      if (!has_custom_size(settings)) break;
      const std::uint64_t edge = round_edge(custom_edge_px(settings));
      if (settings.edge_mode == EdgeMode::kLong) {
        budget = static_cast<std::uint32_t>(std::min<std::uint64_t>(edge, kMaxDecodeBudget));
      } else {
        // The long edge may be several times the short one (panoramas).
        budget = static_cast<std::uint32_t>(std::min<std::uint64_t>(4 * edge, kMaxDecodeBudget));
      }
      break;
    }
  }
  if (crop_factor > 1) {
    // Rounded up, so the widened budget never falls short of the cropped area's need; at or above
    // 16384 it is held there.
    const double widened = std::ceil(budget * crop_factor);
    budget = widened >= kMaxDecodeBudget ? kMaxDecodeBudget : static_cast<std::uint32_t>(widened);
  }
  return budget;
}

}  // namespace lumvane::exporting

// How exported photos are written (file type, size, JPEG quality), read from
// the JSON the front-end and the agent send, and the two sizes derived from
// it: a photo's output size and the largest edge a source is decoded to.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace lumvane::exporting {

enum class ExportImageType { kJpg, kTif, kPng, kJxl, kAvif, kDng, kOriginalSettings, kOriginal };
enum class DimensionMode { kSmall, kFull, kCustom };
enum class EdgeMode { kLong, kShort };
enum class SizeUnit { kPixels, kInches, kCm };

struct ExportSettingsDto {
  ExportImageType image_type = ExportImageType::kJpg;
  DimensionMode dimension_mode = DimensionMode::kSmall;
  EdgeMode edge_mode = EdgeMode::kLong;  // custom only
  double size_value = 0;                 // custom only, in size_unit
  SizeUnit size_unit = SizeUnit::kPixels;  // custom only
  std::uint8_t quality = 0;              // as given; the JPEG encoder clamps and rounds it
};

// "Jpg", "Tif", ..., "OriginalSettings", "Original": the names of messages and log lines.
std::string_view display_name(ExportImageType type);
// "Small", "Full", "Custom".
std::string_view display_name(DimensionMode mode);

// The record from a JSON object (all six keys required, others ignored) or an
// array of exactly six values in key order. Throws base::JsonReadError with
// the reader's text ("missing field `quality`", "unknown variant `jpeg`,
// expected one of ...", "invalid value: integer `300`, expected u8", ...).
ExportSettingsDto read_export_settings(const nlohmann::json& v);

// The same for a JSON value handed over whole (the agent's tool arguments).
Result<ExportSettingsDto> export_settings_from_json(const nlohmann::json& v);

// True for the types accepted in requests but not written yet (jxl, avif,
// dng, original-settings).
bool is_refused_export_type(ExportImageType type);
// "Export format <display name> is not available yet".
Error export_format_unavailable_error(ExportImageType type);

// The output size of a source of width x height: never larger than the
// source, unchanged for `full`, for a zero side and for a custom size that is
// not a finite positive number. Sides are at least 1.
std::pair<std::uint32_t, std::uint32_t> export_target_dimensions(std::uint32_t width, std::uint32_t height,
                                                                 const ExportSettingsDto& settings);

// The largest edge a source needs to be decoded to, at most 16384; a crop
// factor above 1 (the saved edit keeps only part of the frame) widens it.
std::uint32_t export_decode_budget(const ExportSettingsDto& settings, double crop_factor);

inline constexpr std::uint32_t kMaxDecodeBudget = 16384;

}  // namespace lumvane::exporting

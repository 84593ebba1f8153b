// Test photos with chosen EXIF tags: a small real JPEG whose EXIF block exiv2
// writes with exactly the types and bytes a case needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <exiv2/exiv2.hpp>

#include "support/files.h"
#include "support/image_fixtures.h"

namespace lumvane::testing {

// An ASCII value holding exactly `bytes` (NULs and control bytes kept).
inline void set_ascii(Exiv2::ExifData& exif, const std::string& key, const std::string& bytes) {
  Exiv2::AsciiValue v;
  v.read(bytes);
  exif[key].setValue(&v);
}

inline void set_urational(Exiv2::ExifData& exif, const std::string& key, std::uint32_t num, std::uint32_t den) {
  Exiv2::URationalValue v;
  v.value_.push_back({num, den});
  exif[key].setValue(&v);
}

// An integer value of the given EXIF type (unsignedByte, unsignedShort, ...).
inline void set_number(Exiv2::ExifData& exif, const std::string& key, Exiv2::TypeId type, long value) {
  auto v = Exiv2::Value::create(type);
  v->read(std::to_string(value));
  exif[key].setValue(v.get());
}

// Writes a 64 × 48 JPEG to `path` with the EXIF tags that `set` adds.
inline void write_jpeg_with_exif(const std::filesystem::path& path,
                                 const std::function<void(Exiv2::ExifData&)>& set) {
  write_file(path, make_jpeg(64, 48));
  auto image = Exiv2::ImageFactory::open(path.string(), false);
  Exiv2::ExifData exif;
  set(exif);
  image->setExifData(exif);
  image->writeMetadata();
}

// A typical camera JPEG's tags.
inline void set_camera_tags(Exiv2::ExifData& exif) {
  set_ascii(exif, "Exif.Image.Make", "Canon");
  set_ascii(exif, "Exif.Image.Model", "EOS R5");
  set_ascii(exif, "Exif.Image.Artist", "Ann Smith");
  set_ascii(exif, "Exif.Photo.DateTimeOriginal", "2024:03:05 07:08:09");
  set_ascii(exif, "Exif.Photo.BodySerialNumber", "0123456789");
  set_ascii(exif, "Exif.Photo.LensModel", "RF24-70mm F2.8 L IS USM");
  set_ascii(exif, "Exif.Photo.LensSerialNumber", "LS42");
  set_number(exif, "Exif.Photo.ISOSpeedRatings", Exiv2::unsignedShort, 400);
  set_urational(exif, "Exif.Photo.FNumber", 28, 10);
  set_urational(exif, "Exif.Photo.ExposureTime", 1, 250);
  set_urational(exif, "Exif.Photo.FocalLength", 50, 1);
  set_number(exif, "Exif.Image.Orientation", Exiv2::unsignedShort, 6);
  set_number(exif, "Exif.Photo.PixelXDimension", Exiv2::unsignedLong, 8192);
  set_number(exif, "Exif.Photo.PixelYDimension", Exiv2::unsignedShort, 5464);
}

}  // namespace lumvane::testing

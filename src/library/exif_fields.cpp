/*
 * Fills a PhotoMetadata from EXIF through Exiv2, either from a file or from bytes in memory. Both
 * entry points open an Exiv2 image, read its metadata and pass the EXIF block to read_exif_fields.
 * That function fills only fields that are still empty, so a caller can read several sources in
 * turn and the first source with a value keeps it. Each tag is looked up by its fixed directory
 * key, and type-checked helpers turn its value into text or a number, answering none for a missing
 * or mistyped tag.
 */
#include "library/exif_fields.h"

#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>

#include "base/file_io.h"
#include "library/exif_display_text.h"
#include "thumbnails/orientation.h"

namespace lumvane::library {

namespace {

// The tags read, IFD 0 ("Image") and its EXIF directory ("Photo") only: the
// thumbnail's IFD 1 never speaks for the photo.
struct Tags {
  Exiv2::ExifKey date_time_original{0x9003, "Photo"};
  Exiv2::ExifKey date_time{0x0132, "Image"};
  Exiv2::ExifKey make{0x010F, "Image"};
  Exiv2::ExifKey model{0x0110, "Image"};
  Exiv2::ExifKey body_serial{0xA431, "Photo"};
  Exiv2::ExifKey lens_model{0xA434, "Photo"};
  Exiv2::ExifKey lens_make{0xA433, "Photo"};
  Exiv2::ExifKey lens_serial{0xA435, "Photo"};
  Exiv2::ExifKey artist{0x013B, "Image"};
  Exiv2::ExifKey iso{0x8827, "Photo"};
  Exiv2::ExifKey f_number{0x829D, "Photo"};
  Exiv2::ExifKey exposure_time{0x829A, "Photo"};
  Exiv2::ExifKey focal_length{0x920A, "Photo"};
  Exiv2::ExifKey orientation{0x0112, "Image"};
  Exiv2::ExifKey pixel_x{0xA002, "Photo"};
  Exiv2::ExifKey pixel_y{0xA003, "Photo"};
  Exiv2::ExifKey image_width{0x0100, "Image"};
  Exiv2::ExifKey image_length{0x0101, "Image"};
};

const Tags& tags() {
  // Built once, on first use, so the keys are not constructed on every read; a function-local
  // static makes that thread-safe.
  static const Tags t;
  return t;
}

const Exiv2::Value* find_value(const Exiv2::ExifData& exif, const Exiv2::ExifKey& key) {
  const auto it = exif.findKey(key);
  if (it == exif.end()) return nullptr;
  return &it->value();
}

std::string raw_bytes(const Exiv2::Value& v) {
  // size() is the value's byte length, and an empty value skips the copy; both callers pass only
  // ASCII values, where the byte order has no effect.
  std::string bytes(static_cast<std::size_t>(v.size()), '\0');
  if (!bytes.empty()) v.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::littleEndian);
  return bytes;
}

// A text tag written with another type than ASCII: its values one by one.
std::string listed_values_text(const Exiv2::Value& v) {
  std::string out;
  for (long i = 0; i < v.count(); ++i) {
    if (i > 0) out += ", ";
    out += v.toString(i);
  }
  return out;
}

std::optional<std::string> text_of(const Exiv2::ExifData& exif, const Exiv2::ExifKey& key) {
  const Exiv2::Value* v = find_value(exif, key);
  if (!v) return std::nullopt;
  // Only ASCII goes through the quoting, which keeps embedded NULs and unusual bytes visible;
  // values of other types are listed one by one, joined by ", ".
  if (v->typeId() == Exiv2::asciiString) return quoted_exif_text(raw_bytes(*v));
  return listed_values_text(*v);
}

std::optional<std::string> date_time_of(const Exiv2::ExifData& exif, const Exiv2::ExifKey& key) {
  const Exiv2::Value* v = find_value(exif, key);
  if (!v) return std::nullopt;
  if (v->typeId() == Exiv2::asciiString) return exif_date_time_text(raw_bytes(*v));
  return listed_values_text(*v);
}

// The first value of a SHORT or LONG tag.
std::optional<std::int64_t> unsigned_of(const Exiv2::ExifData& exif, const Exiv2::ExifKey& key) {
  const Exiv2::Value* v = find_value(exif, key);
  if (!v || v->count() < 1) return std::nullopt;
  // A tag stored with any other type, even a signed or rational one, gives none rather than a
  // converted number.
  if (v->typeId() != Exiv2::unsignedShort && v->typeId() != Exiv2::unsignedLong) return std::nullopt;
  const long first = v->toLong(0);
  if (first < 0) return std::nullopt;
  return static_cast<std::int64_t>(first);
}

std::optional<Exiv2::URational> first_rational(const Exiv2::ExifData& exif, const Exiv2::ExifKey& key) {
  const Exiv2::Value* v = find_value(exif, key);
  if (!v || v->typeId() != Exiv2::unsignedRational) return std::nullopt;
  // The type id alone gives no access to the rationals, so the value is cast; a failed cast or an
  // empty list gives none.
  const auto* rationals = dynamic_cast<const Exiv2::URationalValue*>(v);
  if (!rationals || rationals->value_.empty()) return std::nullopt;
  return rationals->value_.front();
}

std::optional<double> rational_of(const Exiv2::ExifData& exif, const Exiv2::ExifKey& key) {
  const auto r = first_rational(exif, key);
  // A zero denominator gives none, so aperture and focal length never hold an infinity or NaN.
  if (!r || r->second == 0) return std::nullopt;
  return static_cast<double>(r->first) / r->second;
}

template <class T, class Read>
void fill(std::optional<T>& field, Read&& read) {
  // The reader runs only when the field is empty, so a value that is already set is never read or
  // replaced.
  if (!field) field = read();
}

// Both readers must have one type, which holds because each pair comes from the same lambda
// factory; the fallback runs only when the primary gives none.
template <class T, class Read>
void fill_first(std::optional<T>& field, Read&& read_primary, Read&& read_fallback) {
  if (field) return;
  field = read_primary();
  if (!field) field = read_fallback();
}

void read_exif_of_image(Exiv2::Image& image, PhotoMetadata& record) {
  image.readMetadata();
  read_exif_fields(image.exifData(), record);
}

}  // namespace

void read_exif_fields(const Exiv2::ExifData& exif, PhotoMetadata& r) {
  if (exif.empty()) return;
  const Tags& t = tags();
  const auto date = [&](const Exiv2::ExifKey& k) { return [&] { return date_time_of(exif, k); }; };
  const auto text = [&](const Exiv2::ExifKey& k) { return [&] { return text_of(exif, k); }; };
  const auto whole = [&](const Exiv2::ExifKey& k) { return [&] { return unsigned_of(exif, k); }; };

  // DateTimeOriginal wins over DateTime; DateTime is tried only when the first tag gives nothing.
  fill_first(r.capture_time, date(t.date_time_original), date(t.date_time));
  fill(r.camera_make, text(t.make));
  fill(r.camera_model, text(t.model));
  fill(r.body_serial, text(t.body_serial));
  // The lens field takes the lens model, or the lens maker's name when there is no model.
  fill_first(r.lens, text(t.lens_model), text(t.lens_make));
  fill(r.lens_serial, text(t.lens_serial));
  fill(r.artist, text(t.artist));
  fill(r.iso, whole(t.iso));
  fill(r.aperture, [&] { return rational_of(exif, t.f_number); });
  // A zero denominator with a nonzero numerator gives none through exposure_time_text, so a later
  // source can still fill the field.
  fill(r.shutter_speed, [&]() -> std::optional<std::string> {
    const auto et = first_rational(exif, t.exposure_time);
    if (!et) return std::nullopt;
    return exposure_time_text(et->first, et->second);
  });
  fill(r.focal_length, [&] { return rational_of(exif, t.focal_length); });
  fill(r.orientation, whole(t.orientation));
  // The EXIF pixel dimensions come before IFD 0's ImageWidth and ImageLength, for the height as
  // for the width.
  fill_first(r.width, whole(t.pixel_x), whole(t.image_width));
  fill_first(r.height, whole(t.pixel_y), whole(t.image_length));
}

void read_exif_fields_from_file(const std::filesystem::path& path, PhotoMetadata& record) {
  // The reader opens by name: it gets one that cannot block or change.
  auto file = base::open_regular_file(path);
  if (!file) return;
  thumbnails::init_exif_reader();
  try {
    auto image = Exiv2::ImageFactory::open(file->name_of_descriptor(), false);
    // A null image leaves the record as it was, just as a thrown error does.
    if (image.get()) read_exif_of_image(*image, record);
  } catch (...) {
    // Unreadable or damaged: this source simply has nothing to give.
  }
}

void read_exif_fields_from_bytes(std::span<const std::uint8_t> bytes, PhotoMetadata& record) {
  if (bytes.empty()) return;
  thumbnails::init_exif_reader();
  try {
    auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
    if (image.get()) read_exif_of_image(*image, record);
  } catch (...) {
    // As above.
  }
}

}  // namespace lumvane::library

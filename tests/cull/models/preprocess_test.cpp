/*
 * Checks the two ways photos become float NCHW model input. Letterboxing scales the long side to
 * the square size, centres the photo on grey 114 with values divided by 255, and returns the scale
 * and padding. Centre cropping scales the short side, cuts out the middle and applies the ImageNet
 * mean and std. The batch builders stack one image per slot in order and refuse the whole batch
 * when any image has zero size or too few pixels. Landmark scaling is checked last, and small
 * helpers build solid and gradient images and read tensors by (n, c, y, x).
 */
#include "cull/models/preprocess.h"

#include <gtest/gtest.h>

#include "thumbnails/image_resize.h"

namespace lumvane::models {
namespace {

using thumbnails::RgbImage;
using thumbnails::RgbView;
using thumbnails::resize_triangle_window;

RgbImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbImage img{.width = w, .height = h, .pixels = {}};
  img.pixels.reserve(static_cast<std::size_t>(w) * h * 3);
  // Packed RGB, three bytes per pixel, row by row.
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) img.pixels.insert(img.pixels.end(), {r, g, b});
  return img;
}

// R grows along x, G along y, B fixed: every crop offset gives other values.
RgbImage gradient(std::uint32_t w, std::uint32_t h) {
  // Needs w and h of at least 2, as the divisors are w - 1 and h - 1; the far edges reach 255.
  RgbImage img{.width = w, .height = h, .pixels = {}};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(x * 255 / (w - 1)),
                                           static_cast<std::uint8_t>(y * 255 / (h - 1)), 77});
  return img;
}

float at(const Tensor4& t, std::int64_t n, std::int64_t c, std::int64_t y, std::int64_t x) {
  const auto [N, C, H, W] = t.dims;
  // NCHW index: in a (1, 3, 4, 4) tensor, (0, 1, 2, 3) is ((0 * 3 + 1) * 4 + 2) * 4 + 3 = 27.
  return t.data[static_cast<std::size_t>(((n * C + c) * H + y) * W + x)];
}

// True when every channel of the given rows (or columns) is the canvas grey.
bool grey_rows(const Tensor4& t, std::int64_t from, std::int64_t to, bool columns) {
  // The letterbox canvas is 114 over 255, with no mean or std applied.
  const float grey = 114.0f / 255.0f;
  for (std::int64_t c = 0; c < 3; ++c)
    for (std::int64_t a = from; a < to; ++a)
      for (std::int64_t b = 0; b < t.dims[2]; ++b)
        if ((columns ? at(t, 0, c, b, a) : at(t, 0, c, a, b)) != grey) return false;
  return true;
}

TEST(Preprocess, LetterboxFitsThePhotoCentredOnGrey) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    float scale;
    std::uint32_t pad_x, pad_y, new_w, new_h;
  };
  const Case cases[] = {
      {"landscape", 1280, 720, 0.5f, 0, 140, 640, 360},
      {"portrait", 720, 1280, 0.5f, 140, 0, 360, 640},
      {"one pixel wide", 1, 5000, 0.128f, 319, 0, 1, 640},
  };
  // In the one-pixel case, 640 / 5000 = 0.128, the width stays 1, and the 639 spare columns split
  // with 319 on the left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = letterbox_to_tensor(solid(c.w, c.h, 10, 200, 30), 640);
    ASSERT_TRUE(out);
    const auto& [t, p] = *out;
    EXPECT_EQ(t.dims, (std::array<std::int64_t, 4>{1, 3, 640, 640}));
    EXPECT_FLOAT_EQ(p.scale, c.scale);
    EXPECT_EQ(p.pad_x, c.pad_x);
    EXPECT_EQ(p.pad_y, c.pad_y);
    EXPECT_TRUE(grey_rows(t, 0, c.pad_y, false));
    EXPECT_TRUE(grey_rows(t, c.pad_y + c.new_h, 640, false));
    EXPECT_TRUE(grey_rows(t, 0, c.pad_x, true));
    EXPECT_TRUE(grey_rows(t, c.pad_x + c.new_w, 640, true));
    // The photo itself, corner to corner.
    for (auto [y, x] : {std::pair{c.pad_y, c.pad_x}, std::pair{c.pad_y + c.new_h - 1, c.pad_x + c.new_w - 1}}) {
      // A solid photo keeps its exact colours at both corners, only divided by 255.
      EXPECT_EQ(at(t, 0, 0, y, x), 10.0f / 255.0f);
      EXPECT_EQ(at(t, 0, 1, y, x), 200.0f / 255.0f);
      EXPECT_EQ(at(t, 0, 2, y, x), 30.0f / 255.0f);
    }
  }
}

TEST(Preprocess, CentreCropScalesTheShortSideAndNormalises) {
  const RgbImage photo = gradient(300, 200);
  auto t = resize_for_model(photo, 224);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->dims, (std::array<std::int64_t, 4>{1, 3, 224, 224}));
  // 300x200 at 224: resized to 336x224, cut from x0 = 56, y0 = 0.
  const RgbView view{photo.pixels.data(), photo.width, photo.height};
  // Exact equality below requires the crop path to give the same bytes as this whole-photo
  // triangle resize, read 56 columns in.
  const auto whole = resize_triangle_window(view, 336, 224, 0, 0, 336, 224);
  for (std::uint32_t y : {0u, 100u, 223u}) {
    for (std::uint32_t x : {0u, 111u, 223u}) {
      for (int c = 0; c < 3; ++c) {
        const std::uint8_t v = whole[(y * 336 + 56 + x) * 3 + c];
        EXPECT_EQ(at(*t, 0, c, y, x), (v / 255.0f - kImageNetMean[c]) / kImageNetStd[c]) << y << "," << x << "," << c;
      }
    }
  }

  auto extremes = resize_for_model(solid(5, 7, 0, 128, 255), 224);
  ASSERT_TRUE(extremes);
  // Red 0 maps to (0 - 0.485) / 0.229 and blue 255 to (1 - 0.406) / 0.225, even after a 5 x 7
  // source is upscaled.
  EXPECT_EQ(at(*extremes, 0, 0, 0, 0), (0.0f - 0.485f) / 0.229f);
  EXPECT_EQ(at(*extremes, 0, 2, 223, 223), (1.0f - 0.406f) / 0.225f);
}

TEST(Preprocess, BatchesStackTheImagesInOrderAndAnyUnusableImageSpoilsTheBatch) {
  const RgbImage a = gradient(64, 48), b = solid(40, 90, 1, 2, 3);
  const RgbImage* both[] = {&a, &b};
  auto boxes = images_to_batch_tensor(both, 32);
  ASSERT_TRUE(boxes);
  EXPECT_EQ(boxes->first.dims, (std::array<std::int64_t, 4>{2, 3, 32, 32}));
  ASSERT_EQ(boxes->second.size(), 2u);
  // The second slot, starting at offset 3 * 32 * 32, matches a single letterbox of that image in
  // both padding and values.
  auto second = letterbox_to_tensor(b, 32);
  ASSERT_TRUE(second);
  EXPECT_EQ(boxes->second[1].pad_x, second->second.pad_x);
  EXPECT_TRUE(std::equal(second->first.data.begin(), second->first.data.end(),
                         boxes->first.data.begin() + 3 * 32 * 32));

  auto crops = image_to_nchw_tensor(both, 16);
  ASSERT_TRUE(crops);
  auto first = resize_for_model(a, 16);
  ASSERT_TRUE(first);
  // The crop builder likewise starts with resize_for_model of the first image.
  EXPECT_TRUE(std::equal(first->data.begin(), first->data.end(), crops->data.begin()));

  const RgbImage zero_width{.width = 0, .height = 10, .pixels = {}};
  RgbImage short_pixels = solid(4, 4, 9, 9, 9);
  short_pixels.pixels.pop_back();
  const RgbImage* with_zero[] = {&a, &zero_width, &b};
  const RgbImage* with_short[] = {&a, &b, &short_pixels};
  // A zero-width image, a pixel buffer one byte short, or no images at all each fail both
  // builders.
  for (auto images : {std::span<const RgbImage* const>(with_zero), std::span<const RgbImage* const>(with_short),
                      std::span<const RgbImage* const>()}) {
    EXPECT_FALSE(images_to_batch_tensor(images, 32));
    EXPECT_FALSE(image_to_nchw_tensor(images, 32));
  }
  EXPECT_FALSE(letterbox_to_tensor(short_pixels, 32));
  EXPECT_FALSE(resize_for_model(zero_width, 32));
}

TEST(Preprocess, LongPanoramaCropsWithoutResizingItWhole) {
  // 20000x1 at 224 would be 4,480,000 x 224 pixels if resized whole.
  auto t = resize_for_model(gradient(20000, 2), 224);
  ASSERT_TRUE(t);
  // Only the 224 x 224 crop is produced, in three channels.
  EXPECT_EQ(t->data.size(), 3u * 224 * 224);
}

TEST(Preprocess, LandmarkPointScalesToPixelsAndRefusesAnIndexPastTheEnd) {
  const NormalizedLandmark marks[] = {{0.5f, 0.25f}, {1.0f, 0.0f}};
  // Normalised (0.5, 0.25) on a 640 x 480 frame scales to (320, 120).
  auto p = landmark_point(marks, {640, 480}, 0);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (std::pair{320.0f, 120.0f}));
  // Index 2 is past the two landmarks, so no point comes back.
  EXPECT_FALSE(landmark_point(marks, {640, 480}, 2));
}

}  // namespace
}  // namespace lumvane::models

/*
 * Tests zoom geometry. zoom_rect_to_pixels turns a rectangle given in fractions into a pixel
 * window inside the image, or fails with an error text. clamp_zoom_edge limits a requested edge,
 * and fit_to_max_edge scales an image down so its longer side fits.
 */
#include "thumbnails/zoom_window_geometry.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/image_fixtures.h"

namespace lumvane::thumbnails {
namespace {

TEST(ZoomRectToPixels, ConvertsFractionsToAWindowInsideTheImage) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float x, y, w, h;
    std::uint32_t iw, ih;
    ZoomRect want;
    const char* error;
  };
  // For a 1000x500 image, 0.25, 0.5, 0.5, 0.25 gives x=250, y=250, w=500, h=125. A negative x is
  // clipped at column 0, so the right edge 0.5 gives 500 wide. 0.1 to 0.25 of 10 pixels spans 1 to
  // 2.5, and the edge rounds up to 3, so the width is 2. A zero or negative size still yields one
  // pixel. A start at or past 1 is empty, while NaN, infinity or a zero-sized image is invalid.
  const Case cases[] = {
      {"quarter of a 1000x500", 0.25f, 0.5f, 0.5f, 0.25f, 1000, 500, {250, 250, 500, 125}, nullptr},
      {"x at 1 is empty", 1.0f, 0.0f, 0.5f, 0.5f, 1000, 500, {}, kZoomRectEmpty},
      {"y beyond 1 is empty", 0.0f, 1.5f, 0.5f, 0.5f, 1000, 500, {}, kZoomRectEmpty},
      {"negative x starts at column 0", -0.5f, 0.0f, 1.0f, 1.0f, 1000, 500, {0, 0, 500, 500}, nullptr},
      {"zero width is one column", 0.5f, 0.5f, 0.0f, 0.0f, 1000, 500, {500, 250, 1, 1}, nullptr},
      {"negative width is one column", 0.5f, 0.5f, -0.2f, 0.1f, 1000, 500, {500, 250, 1, 50}, nullptr},
      {"whole image", 0.0f, 0.0f, 1.0f, 1.0f, 7, 3, {0, 0, 7, 3}, nullptr},
      {"right edge rounds up", 0.1f, 0.0f, 0.15f, 1.0f, 10, 1, {1, 0, 2, 1}, nullptr},
      {"width past the image is clamped", 0.9f, 0.0f, 5.0f, 1.0f, 10, 1, {9, 0, 1, 1}, nullptr},
      {"NaN width", 0.0f, 0.0f, nan, 1.0f, 10, 10, {}, kZoomRectInvalid},
      {"infinite x", inf, 0.0f, 1.0f, 1.0f, 10, 10, {}, kZoomRectInvalid},
      {"zero-width image", 0.0f, 0.0f, 1.0f, 1.0f, 0, 10, {}, kZoomRectInvalid},
  };
  // Cases with an error text must fail with exactly that text; the others must give the expected
  // window.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = zoom_rect_to_pixels(c.x, c.y, c.w, c.h, c.iw, c.ih);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.message(), c.error);
    } else {
      ASSERT_TRUE(got) << got.message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

// 10 is raised to 32, 100000 is cut to 4096, and 1500 is inside the range and kept.
TEST(ZoomEdge, IsClampedTo32Through4096) {
  EXPECT_EQ(clamp_zoom_edge(10), 32u);
  EXPECT_EQ(clamp_zoom_edge(100000), 4096u);
  EXPECT_EQ(clamp_zoom_edge(1500), 1500u);
}

TEST(FitToMaxEdge, ShrinksOnlyWhenTheLongerSideExceedsTheEdge) {
  struct Case {
    std::uint32_t w, h, edge, want_w, want_h;
  };
  // 3000x2000 at 1500 scales by 0.5 to 1500x1000. 1000x3 at 100 would scale to a height of 0.3,
  // but keeps 1 pixel.
  const Case cases[] = {
      {3000, 2000, 1500, 1500, 1000},
      {2000, 3000, 1500, 1000, 1500},
      {300, 200, 300, 300, 200},  // equal: unchanged
      {1000, 3, 100, 100, 1},     // never below one pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.edge));
    RgbImage fitted = fit_to_max_edge(testing::gradient_image(c.w, c.h), c.edge);
    EXPECT_EQ(fitted.width, c.want_w);
    EXPECT_EQ(fitted.height, c.want_h);
    // Three bytes for each pixel of the fitted size.
    EXPECT_EQ(fitted.pixels.size(), std::size_t{c.want_w} * c.want_h * 3);
  }
}

}  // namespace
}  // namespace lumvane::thumbnails

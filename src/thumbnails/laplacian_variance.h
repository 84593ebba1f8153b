// The sharpness measure of a grey image: how much its 4-neighbour Laplacian
// varies. The import's quality check and the face analysis both use it.
#pragma once

#include "thumbnails/decoded_image.h"

namespace lumvane::thumbnails {

struct LaplacianStats {
  double variance = 0;
  double mean = 0;
};

// Population variance and mean of the 4-neighbour Laplacian over the interior
// pixels; (0, 0) for an image narrower or lower than 3 pixels.
// REQUIRES: pixels holds width × height bytes.
LaplacianStats laplacian_variance(const GrayImage& image);

}  // namespace lumvane::thumbnails

// How a model wants its input prepared, as every model wrapper describes it.
#pragma once

#include <cstdint>
#include <string>

namespace lumvane::models {

struct PreprocessDescriptor {
  std::string colour_order;   // "RGB"
  std::string normalisation;  // "imagenet", "0_1", "insightface"
  std::string layout;         // "NCHW"
  std::string element_type;   // "f32"
  std::string version;        // "1"
  std::uint32_t batch = 1;
  std::uint32_t input_size = 0;  // side of the square input, pixels
};

}  // namespace lumvane::models

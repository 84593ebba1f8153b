#include "cull/models/scene_model.h"

#include <algorithm>
#include <cmath>

#include "base/debug_log.h"

namespace lumvane::models {

namespace {

thumbnails::RgbImage filled_image(std::uint32_t side, std::uint8_t value) {
  thumbnails::RgbImage image;
  image.width = side;
  image.height = side;
  image.pixels.assign(std::size_t{side} * side * 3, value);
  return image;
}

SceneEmbedding normalised(std::vector<float> v) {
  l2_normalise(v);
  SceneEmbedding e;
  e.dim = static_cast<std::uint32_t>(v.size());
  e.vector = std::move(v);
  return e;
}

Result<std::vector<SceneEmbedding>> run_scene_packed_batch(SharedSession& session, Tensor4 tensor, std::size_t n) {
  std::vector<SceneEmbedding> out;
  if (n == 0) return out;
  auto ran = run_session(session, std::move(tensor));
  if (!ran) return Error{ran.error().text()};
  const std::vector<float>& flat = *ran;
  if (flat.size() % n != 0)
    return Error{"dino packed output len " + std::to_string(flat.size()) + " not divisible by batch " +
                 std::to_string(n)};
  const std::size_t each = flat.size() / n;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(normalised(std::vector<float>(flat.begin() + i * each, flat.begin() + (i + 1) * each)));
  return out;
}

}  // namespace

void l2_normalise(std::vector<float>& v) {
  float sum = 0;
  for (float x : v) sum += x * x;
  const float norm = std::sqrt(sum);
  if (norm > 1e-12f)
    for (float& x : v) x /= norm;
}

Result<std::vector<SceneEmbedding>> SceneModel::embed_scene_batch(ImageRefs images) const {
  std::vector<SceneEmbedding> out;
  const std::size_t chunk = effective_batch == 0 ? 1 : effective_batch;
  const std::uint32_t side = preprocess.input_size;
  for (std::size_t start = 0; start < images.size(); start += chunk) {
    const ImageRefs part = images.subspan(start, std::min(chunk, images.size() - start));
    if (part.size() == 1) {
      auto tensor = resize_for_model(*part[0], side);
      if (!tensor) return Error{"dino preprocess failed"};
      auto ran = run_session(*session, std::move(*tensor));
      if (!ran) return Error{ran.error().text()};
      out.push_back(normalised(std::move(ran).value()));
      continue;
    }
    auto tensor = image_to_nchw_tensor(part, side);
    if (!tensor) return Error{"dino batch preprocess failed"};
    auto embedded = run_scene_packed_batch(*session, std::move(*tensor), part.size());
    if (!embedded) return embedded.error();
    for (auto& e : *embedded) out.push_back(std::move(e));
  }
  return out;
}

Status SceneModel::warm_up_scene_model() const {
  const thumbnails::RgbImage image = filled_image(224, 128);
  const thumbnails::RgbImage* refs[] = {&image};
  auto embedded = embed_scene_batch(refs);
  if (!embedded) return embedded.error();
  if (embedded->empty()) return Error{"dino empty"};
  const SceneEmbedding& e = embedded->front();
  if (e.dim == 0) return Error{"dino warmup invalid"};
  for (float x : e.vector)
    if (std::isnan(x)) return Error{"dino warmup invalid"};
  base::push_debug_log("[scene] batch_capability=" + tensor_dim_text(batch_capability) +
                       " effective=" + std::to_string(effective_batch) +
                       " backend_target=" + std::to_string(backend_target));
  return Status::ok();
}

}  // namespace lumvane::models

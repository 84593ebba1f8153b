/*
 * Turns photos, or an already prepared tensor, into L2-normalised scene embeddings. Both entry
 * points split their input into chunks of chunk_size() and pass each chunk to run_packed.
 * run_packed pads a short chunk for a fixed-batch model, runs the shared session once, checks the
 * output's length and shape, and keeps one normalised row per real image. The first failing chunk
 * aborts the call, and rows from earlier chunks are discarded. The warm-up sends a uniform grey
 * image through the same path and rejects an empty or NaN answer.
 */
#include "cull/models/scene_model.h"

#include <algorithm>
#include <cmath>

#include "base/debug_log.h"

namespace lumvane::models {

namespace {

// Normalises in place first, so dim ends up as the row width D of the output.
SceneEmbedding normalised(std::vector<float> v) {
  l2_normalise(v);
  SceneEmbedding e;
  e.dim = static_cast<std::uint32_t>(v.size());
  e.vector = std::move(v);
  return e;
}

// Sizes of each output dimension, as "[a, b]".
std::string shape_text(const std::vector<std::int64_t>& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) out += (i ? ", " : "") + std::to_string(shape[i]);
  return out + "]";
}

// One row per image: [n, D], or the pooled [n, D, 1, 1].
bool is_per_image_output(const std::vector<std::int64_t>& shape, std::size_t n) {
  // The first dimension must equal the run batch. [n, D] passes, [n, D, 1, 1] passes, and [n, D,
  // 7, 7] is refused.
  if (shape.empty() || shape[0] != static_cast<std::int64_t>(n)) return false;
  if (shape.size() == 2) return true;
  return shape.size() == 4 && shape[2] == 1 && shape[3] == 1;
}

}  // namespace

std::size_t SceneModel::chunk_size() const {
  // An effective_batch of 0 is read as 1. A fixed model with a positive count also caps the chunk:
  // effective 8 with count 4 gives chunks of 4.
  std::size_t chunk = effective_batch == 0 ? 1 : effective_batch;
  if (!batch_capability.dynamic && batch_capability.count > 0)
    chunk = std::min(chunk, static_cast<std::size_t>(batch_capability.count));
  return chunk;
}

Result<std::vector<SceneEmbedding>> SceneModel::run_packed(Tensor4 tensor, std::size_t n) const {
  std::vector<SceneEmbedding> out;
  if (n == 0) return out;
  // A model of fixed batch takes exactly that many images: pad a short chunk
  // and keep only the real images' rows.
  std::size_t run_n = n;
  // Padding only ever grows the batch. With count 4 and n 3, the model still runs on 4 images.
  if (!batch_capability.dynamic && batch_capability.count > static_cast<std::int64_t>(n)) {
    run_n = static_cast<std::size_t>(batch_capability.count);
    // size / n is one image's float count, so this appends whole zero images up to run_n.
    tensor.data.resize(tensor.data.size() / n * run_n, 0.0F);
    tensor.dims[0] = static_cast<std::int64_t>(run_n);
  }
  auto ran = run_session_timed(*session, std::move(tensor));
  if (!ran) return Error{ran.error().text()};
  if (ran->outputs.empty()) return Error{"ort empty output"};
  const OutputTensor& output = ran->outputs.front();
  const std::vector<float>& flat = output.data;
  // Divisibility is checked against run_n, which includes the padding images.
  if (flat.size() % run_n != 0)
    return Error{"dino packed output len " + std::to_string(flat.size()) + " not divisible by batch " +
                 std::to_string(run_n)};
  // An empty output skips the shape check and gives each = 0, so every image gets an empty vector
  // with dim 0, which the warm-up rejects.
  if (!flat.empty() && !is_per_image_output(output.shape, run_n))
    return Error{"dino output shape " + shape_text(output.shape) + " is not [" + std::to_string(run_n) + ", D]"};
  const std::size_t each = flat.size() / run_n;
  // Only the first n rows are kept, so rows for padding images are dropped.
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(normalised(std::vector<float>(flat.begin() + i * each, flat.begin() + (i + 1) * each)));
  return out;
}


// The sum of squares is taken in float. A vector whose norm is at or below 1e-12, such as all
// zeros, is left unchanged rather than divided.
void l2_normalise(std::vector<float>& v) {
  float sum = 0;
  for (float x : v) sum += x * x;
  const float norm = std::sqrt(sum);
  if (norm > 1e-12f)
    for (float& x : v) x /= norm;
}

Result<std::vector<SceneEmbedding>> SceneModel::embed_scene_batch(ImageRefs images) const {
  std::vector<SceneEmbedding> out;
  const std::size_t chunk = chunk_size();
  const std::uint32_t side = preprocess.input_size;
  for (std::size_t start = 0; start < images.size(); start += chunk) {
    // With 10 images and a chunk of 4, the parts are 4, 4 and 2.
    const ImageRefs part = images.subspan(start, std::min(chunk, images.size() - start));
    // A single-image part uses resize_for_model and larger parts use image_to_nchw_tensor; both
    // centre-crop with ImageNet normalisation, so only the error text differs.
    auto tensor = part.size() == 1 ? resize_for_model(*part[0], side) : image_to_nchw_tensor(part, side);
    if (!tensor) return Error{part.size() == 1 ? "dino preprocess failed" : "dino batch preprocess failed"};
    auto embedded = run_packed(std::move(*tensor), part.size());
    if (!embedded) return embedded.error();
    for (auto& e : *embedded) out.push_back(std::move(e));
  }
  return out;
}

Result<std::vector<SceneEmbedding>> SceneModel::embed_scene_tensor(const Tensor4& tensor, std::size_t n) const {
  std::vector<SceneEmbedding> out;
  if (n == 0) return out;
  // dims[0] must already equal n. Each chunk copies k contiguous blocks of per_image floats,
  // keeping the other dims unchanged.
  if (tensor.dims[0] != static_cast<std::int64_t>(n) || tensor.data.size() % n != 0)
    return Error{"dino batch preprocess failed"};
  const std::size_t per_image = tensor.data.size() / n;
  const std::size_t chunk = chunk_size();
  for (std::size_t start = 0; start < n; start += chunk) {
    const std::size_t k = std::min(chunk, n - start);
    Tensor4 part;
    part.dims = tensor.dims;
    part.dims[0] = static_cast<std::int64_t>(k);
    const auto from = tensor.data.begin() + static_cast<std::ptrdiff_t>(start * per_image);
    part.data.assign(from, from + static_cast<std::ptrdiff_t>(k * per_image));
    auto embedded = run_packed(std::move(part), k);
    if (!embedded) return embedded.error();
    for (auto& e : *embedded) out.push_back(std::move(e));
  }
  return out;
}

Status SceneModel::warm_up_scene_model() const {
  // The side is fixed at 224 whatever preprocess.input_size is; the centre crop rescales the short
  // side to input_size anyway.
  const thumbnails::RgbImage image = filled_rgb_image(224, 128);
  const thumbnails::RgbImage* refs[] = {&image};
  auto embedded = embed_scene_batch(refs);
  if (!embedded) return embedded.error();
  if (embedded->empty()) return Error{"dino empty"};
  const SceneEmbedding& e = embedded->front();
  if (e.dim == 0) return Error{"dino warmup invalid"};
  for (float x : e.vector)
    if (std::isnan(x)) return Error{"dino warmup invalid"};
  // Reached only when the embedding has a nonzero width and no NaN.
  base::push_debug_log("[scene] batch_capability=" + tensor_dim_text(batch_capability) +
                       " effective=" + std::to_string(effective_batch) +
                       " backend_target=" + std::to_string(backend_target));
  return Status::ok();
}

}  // namespace lumvane::models

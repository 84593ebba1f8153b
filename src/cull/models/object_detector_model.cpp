/*
 * Runs a YOLO-style object detector over RGB images and turns its output into per-image
 * detections. detect_objects_batch splits the images into chunks sized by backend and batch
 * capability, builds one letterboxed tensor per chunk and runs it through detect_objects_yolo,
 * retrying image by image when a chunk fails. decode_yolo_output checks and slices the output.
 * decode_yolo_image then picks each anchor's best class, maps the boxes back to image pixels and
 * passes them to per-class suppression.
 */
#include "cull/models/object_detector_model.h"

#include <algorithm>
#include <cmath>

namespace lumvane::models {

namespace {

constexpr std::uint32_t kDefaultObjectSide = 640;
constexpr const char* kOutputInvalid = "yolo batch output invalid";
constexpr const char* kLetterboxFailed = "yolo letterbox failed";

// Indexed by class id; coco_class_name maps any id past the end to "object".
constexpr std::array<const char*, kObjectClassCount> kCocoNames = {
    "person",        "bicycle",      "car",           "motorcycle",    "airplane",     "bus",
    "train",         "truck",        "boat",          "traffic light", "fire hydrant", "stop sign",
    "parking meter", "bench",        "bird",          "cat",           "dog",          "horse",
    "sheep",         "cow",          "elephant",      "bear",          "zebra",        "giraffe",
    "backpack",      "umbrella",     "handbag",       "tie",           "suitcase",     "frisbee",
    "skis",          "snowboard",    "sports ball",   "kite",          "baseball bat", "baseball glove",
    "skateboard",    "surfboard",    "tennis racket", "bottle",        "wine glass",   "cup",
    "fork",          "knife",        "spoon",         "bowl",          "banana",       "apple",
    "sandwich",      "orange",       "broccoli",      "carrot",        "hot dog",      "pizza",
    "donut",         "cake",         "chair",         "couch",         "potted plant", "bed",
    "dining table",  "toilet",       "tv",            "laptop",        "mouse",        "remote",
    "keyboard",      "cell phone",   "microwave",     "oven",          "toaster",      "sink",
    "refrigerator",  "book",         "clock",         "vase",          "scissors",     "teddy bear",
    "hair drier",    "toothbrush"};

using Lists = std::vector<std::vector<ObjectDetection>>;

// Negative widths or heights count as zero, so an inverted box has area 0.
float area(const std::array<float, 4>& b) { return std::max(0.0f, b[2] - b[0]) * std::max(0.0f, b[3] - b[1]); }

// Intersection over union of two corner boxes; a zero union gives 0 rather than a division by
// zero. For example, boxes 0..10 and 5..15 wide, both 10 high, give 50 / 150, about 0.33.
float iou(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  const float inter = std::max(0.0f, std::min(a[2], b[2]) - std::max(a[0], b[0])) *
                      std::max(0.0f, std::min(a[3], b[3]) - std::max(a[1], b[1]));
  const float uni = area(a) + area(b) - inter;
  return uni > 0 ? inter / uni : 0.0f;
}

// Into [0, limit]; a NaN coordinate becomes 0.
float clamp_coordinate(float v, std::uint32_t limit) {
  return std::fmin(std::fmax(v, 0.0f), static_cast<float>(limit));
}

}  // namespace

std::string_view coco_class_name(std::uint32_t class_id) {
  return class_id < kCocoNames.size() ? kCocoNames[class_id] : "object";
}

std::vector<ObjectDetection> suppress_object_candidates(std::vector<RawDetection> candidates) {
  // The sort is stable, so equal confidences keep their input order, with the highest confidence
  // first.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const RawDetection& a, const RawDetection& b) { return a.confidence > b.confidence; });
  std::vector<bool> suppressed(candidates.size(), false);
  std::vector<ObjectDetection> kept;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (suppressed[i]) continue;
    const RawDetection& c = candidates[i];
    kept.push_back({std::string(coco_class_name(c.class_id)), c.bbox, c.class_id, c.confidence});
    // Suppression is per class: an overlapping box of another class survives, and only an IoU
    // strictly above kObjectIouThreshold removes a lower-scored box.
    for (std::size_t j = i + 1; j < candidates.size(); ++j) {
      if (!suppressed[j] && candidates[j].class_id == c.class_id &&
          iou(c.bbox, candidates[j].bbox) > kObjectIouThreshold)
        suppressed[j] = true;
    }
  }
  return kept;
}

std::vector<ObjectDetection> decode_yolo_image(std::span<const float> values, const LetterboxParams& letterbox,
                                               std::uint32_t width, std::uint32_t height) {
  // A length that is not a whole number of channel rows gives no detections.
  if (values.size() < kYoloChannels || values.size() % kYoloChannels != 0) return {};
  const std::size_t anchors = values.size() / kYoloChannels;
  // The output is channel-major: each channel holds one value per anchor, so channel c of anchor k
  // sits at c * anchors + k.
  const auto at = [&](std::size_t channel, std::size_t k) { return values[channel * anchors + k]; };
  const auto pad_x = static_cast<float>(letterbox.pad_x);
  const auto pad_y = static_cast<float>(letterbox.pad_y);
  std::vector<RawDetection> candidates;
  for (std::size_t k = 0; k < anchors; ++k) {
    // Because this starts at 0, an anchor whose class scores are all 0 or below keeps class 0 with
    // score 0.
    float best = 0;
    std::uint32_t best_class = 0;
    for (std::uint32_t c = 0; c < kObjectClassCount; ++c) {
      const float s = at(4 + c, k);
      if (s > best) {
        best = s;
        best_class = c;
      }
    }
    if (best < kObjectConfidenceThreshold) continue;
    const float cx = at(0, k), cy = at(1, k), w = at(2, k), h = at(3, k);
    // Undoes the letterbox by subtracting the padding, dividing by the scale and clamping to the
    // image. With pad_y 140 and scale 0.5, y 300 maps to 320 before clamping.
    const auto map_x = [&](float x) { return clamp_coordinate((x - pad_x) / letterbox.scale, width); };
    const auto map_y = [&](float y) { return clamp_coordinate((y - pad_y) / letterbox.scale, height); };
    candidates.push_back(
        {best, best_class, {map_x(cx - w / 2), map_y(cy - h / 2), map_x(cx + w / 2), map_y(cy + h / 2)}});
  }
  return suppress_object_candidates(std::move(candidates));
}

Result<Lists> decode_yolo_output(const OutputTensor& output, std::size_t n, std::span<const LetterboxParams> letterbox,
                                 ImageRefs images) {
  Lists lists;
  if (n == 0) return lists;
  const std::size_t length = output.data.size();
  if (length == 0 || length % n != 0) return Error{kOutputInvalid};
  const std::size_t each = length / n;
  // The shape is compared only when each image's slice is a whole number of channel rows;
  // otherwise decode_yolo_image returns an empty list for each image.
  if (each >= kYoloChannels && each % kYoloChannels == 0) {
    const std::vector<std::int64_t> expected = {static_cast<std::int64_t>(n), static_cast<std::int64_t>(kYoloChannels),
                                                static_cast<std::int64_t>(each / kYoloChannels)};
    if (output.shape != expected) return Error{kOutputInvalid};
  }
  // Decodes only as many images as have both letterbox parameters and image refs, so padded batch
  // slots are skipped.
  const std::size_t count = std::min({letterbox.size(), n, images.size()});
  const std::span<const float> all(output.data);
  for (std::size_t i = 0; i < count; ++i)
    lists.push_back(decode_yolo_image(all.subspan(i * each, each), letterbox[i], images[i]->width, images[i]->height));
  return lists;
}

std::size_t object_chunk_size(const InferBackendChoice& backend, const BatchCapability& batch) {
  const bool cpu = backend.backend == InferBackend::Cpu;
  // CPU aims for 4 images per chunk, and other backends take scene_batch_hint limited to 1..16.
  const std::size_t target = cpu ? 4 : std::clamp<std::size_t>(backend.scene_batch_hint, 1, 16);
  std::size_t size = target;
  // A fixed-batch model caps the chunk at its batch count, and a count of 0 or less is read as 1.
  if (!batch.dynamic) size = std::min(static_cast<std::size_t>(std::max<std::int64_t>(batch.count, 1)), target);
  std::size_t limit = 4;
  if (backend.backend == InferBackend::Cuda) limit = 16;
  if (backend.backend == InferBackend::DirectMl) limit = 8;
  // The final cap depends on the backend: 16 for CUDA, 8 for DirectML and 4 otherwise. For
  // example, DirectML with a hint of 12 and a dynamic batch gives 8.
  return std::min(size, limit);
}

// Uses dimension 2 of the session input, with 640 passed as the default.
std::uint32_t ObjectDetectorModel::input_side() const { return session_input_dim(*session, 2, kDefaultObjectSide); }

PreprocessDescriptor ObjectDetectorModel::preprocess_descriptor() const {
  return {"RGB", "0_1", "NCHW", "f32", "1", 16, input_side()};
}

Result<std::vector<ObjectDetection>> ObjectDetectorModel::detect_objects(const thumbnails::RgbImage& image) const {
  const thumbnails::RgbImage* refs[] = {&image};
  auto lists = detect_objects_batch(refs);
  if (!lists) return lists.error();
  if (lists->empty()) return Error{"empty yolo result"};
  return std::move(lists->front());
}

Result<Lists> ObjectDetectorModel::detect_objects_batch(ImageRefs images) const {
  return detect_objects_batch(images, infer_backend());
}

Result<Lists> ObjectDetectorModel::detect_objects_batch(ImageRefs images, const InferBackendChoice& backend) const {
  Lists out;
  const std::size_t chunk = object_chunk_size(backend, session->batch);
  for (std::size_t start = 0; start < images.size(); start += chunk) {
    const ImageRefs part = images.subspan(start, std::min(chunk, images.size() - start));
    Result<Lists> decoded = Error{kLetterboxFailed};
    if (auto batch = images_to_batch_tensor(part, input_side()))
      decoded = detect_objects_yolo(std::move(batch->first), batch->second, part, part.size());
    // A failed chunk of several images is retried one image at a time. The first single-image
    // failure ends the whole call, and a chunk of one image is never retried.
    if (!decoded && part.size() > 1) {
      decoded = Lists{};
      for (const thumbnails::RgbImage* image : part) {
        const thumbnails::RgbImage* one[] = {image};
        auto single = detect_objects_batch(one, backend);
        if (!single) return single.error();
        if (single->empty()) return Error{"empty yolo result"};
        decoded->push_back(std::move(single->front()));
      }
    }
    if (!decoded) return decoded.error();
    for (auto& list : *decoded) out.push_back(std::move(list));
  }
  return out;
}

Result<Lists> ObjectDetectorModel::detect_objects_yolo(Tensor4 tensor, std::span<const LetterboxParams> letterbox,
                                                       ImageRefs images, std::size_t n) const {
  if (n == 0) return Lists{};
  // A model of fixed batch takes exactly that many images: pad a short chunk
  // with empty images and read only the real ones.
  std::size_t run_n = n;
  // Pads only when the batch is fixed and larger than n, and the tensor's leading dimension and
  // data length agree with n. For example, with count 4 and n 1 the data grows to four images'
  // worth, three of them zeros.
  if (!session->batch.dynamic && session->batch.count > static_cast<std::int64_t>(n) &&
      tensor.dims[0] == static_cast<std::int64_t>(n) && tensor.data.size() % n == 0) {
    run_n = static_cast<std::size_t>(session->batch.count);
    tensor.data.resize(tensor.data.size() / n * run_n, 0.0f);
    tensor.dims[0] = static_cast<std::int64_t>(run_n);
  }
  auto ran = run_session_timed(*session, std::move(tensor));
  if (!ran) return Error{ran.error().text()};
  if (ran->outputs.empty()) return Error{kOutputInvalid};
  auto lists = decode_yolo_output(ran->outputs.front(), run_n, letterbox, images);
  if (!lists) return lists;
  // Trims to the real images; decode_yolo_output already stops at the image count, so this only
  // bounds the result.
  lists->resize(std::min(lists->size(), n));
  return lists;
}

Status ObjectDetectorModel::warm_up_object_model() const {
  // Runs a small generated image through the single-image path; the detections are discarded and
  // only an error is reported.
  const thumbnails::RgbImage image = filled_rgb_image(64, 80);
  auto detected = detect_objects(image);
  if (!detected) return detected.error();
  return Status::ok();
}

}  // namespace lumvane::models

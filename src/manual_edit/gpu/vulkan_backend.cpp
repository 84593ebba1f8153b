// The develop passes on a Vulkan device. The horizontal then the vertical
// half of each blur (in bands of bounded work), the main pass and the
// read-back copy are submissions of their own, each opened by a barrier
// over the earlier ones and waited on with a fence for at most 60 seconds,
// so a slow (CPU) device meets the limit per band rather than per tile.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "manual_edit/gpu/compute_backend.h"
#include "manual_edit/gpu/shader_modules.h"
#include "manual_edit/gpu/vulkan_context.h"

namespace lumvane::manual_edit::gpu {
namespace {

using vk::Owned;

// The limit of every fence wait in this file, set-up and upload submissions included, not only the
// read-back.
constexpr std::chrono::milliseconds kReadbackLimit{60'000};
// A blur half is submitted in bands of about this many taps, so a slow
// (CPU) device meets the wait limit per band rather than per photo; a GPU
// runs a whole tile's blur in one or two.
constexpr std::uint64_t kTapsPerSubmission = std::uint64_t{1} << 28;
// The format of the input, the four blurs, the ping-pong texture and the 2D and 3D placeholders.
constexpr VkFormat kHalfFormat = VK_FORMAT_R16G16B16A16_SFLOAT;
// Four blurs, the ping-pong texture and the tile output; work_specs lists them in the order that
// `work` is indexed, so the two must change together.
constexpr std::size_t kWorkTextures = 6;

// Builds texts such as "vkCreateSampler failed: " followed by the result's name.
std::string failed(const char* call, VkResult result) {
  return std::string(call) + " failed: " + vk::result_name(result);
}

// The uploaded image. The pass methods static_cast an InputTexture to this type, so every input
// they get must come from this backend's create_input_texture.
class VulkanInput final : public InputTexture {
 public:
  explicit VulkanInput(vk::Image image) : image_(std::move(image)) {}
  const vk::Image& image() const { return image_; }

 private:
  vk::Image image_;
};

// One descriptor write for make_set. A non-null buffer makes it a buffer write; otherwise it is an
// image write taking the view and sampler, so a pure sampler binding leaves the view null.
// Aggregate order is binding, type, view, buffer, sampler, which is why buffer bindings spell out
// a null view first.
struct Binding {
  std::uint32_t binding;
  VkDescriptorType type;
  VkImageView view = VK_NULL_HANDLE;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
};

// Everything one develop needs at one work size: pipelines, parameter buffers, placeholders,
// samplers, work images and the descriptor pool. It is built once per cache rebuild and reused for
// every tile.
class VulkanResources final : public PassResources {
 public:
  Owned<VkShaderModule> blur_module;
  Owned<VkShaderModule> main_module;
  Owned<VkDescriptorSetLayout> blur_layout;
  Owned<VkDescriptorSetLayout> main_layout;
  Owned<VkPipelineLayout> blur_pipeline_layout;
  Owned<VkPipelineLayout> main_pipeline_layout;
  Owned<VkPipeline> horizontal;
  Owned<VkPipeline> vertical;
  Owned<VkPipeline> main;
  // One uniform buffer for every blur band: each band rewrites it before its dispatch, and only
  // one band runs at a time because each submission is waited on.
  vk::Buffer blur_params;
  // Filled by vkCmdUpdateBuffer, which Vulkan limits to 65536 bytes, so AllAdjustments must stay
  // within that size.
  vk::Buffer adjustments;
  // Bound in the flare slot of the main pass; dummy_3d goes in the LUT slot.
  vk::Image dummy_2d;
  vk::Image dummy_3d;
  vk::Image mask_array;  // 1 x 1 x 2: mask_count is 0, so no layer is read
  Owned<VkSampler> lut_sampler;
  Owned<VkSampler> flare_sampler;
  std::array<vk::Image, kWorkTextures> work;  // indexed by WorkTexture
  Owned<VkDescriptorPool> pool;  // reset for every submission

  // Index of the WorkTexture value into `work`.
  const vk::Image& texture(WorkTexture t) const { return work[static_cast<std::size_t>(t)]; }
};

// codeSize is in bytes, hence size_bytes of the word span. On failure nothing has been made, so
// nothing needs destroying.
Result<Owned<VkShaderModule>> make_module(vk::Device& d, std::span<const std::uint32_t> words, const char* label) {
  auto info = vk::make_info<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  info.codeSize = words.size_bytes();
  info.pCode = words.data();
  VkShaderModule module;
  if (VkResult made = d.note(vkCreateShaderModule(d.get(), &info, nullptr, &module)); made != VK_SUCCESS) {
    return Error{failed("vkCreateShaderModule", made)};
  }
  d.set_name(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<std::uint64_t>(module), label);
  return Owned<VkShaderModule>(d.get(), module, vkDestroyShaderModule);
}

// Binding numbers are the positions in `types`, each one descriptor seen only by the compute
// stage; the order of a types array is therefore the shader's binding order.
Result<Owned<VkDescriptorSetLayout>> make_set_layout(vk::Device& d, std::span<const VkDescriptorType> types,
                                                     const char* label) {
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (std::uint32_t i = 0; i < types.size(); ++i) {
    bindings.push_back({i, types[i], 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
  }
  auto info = vk::make_info<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  info.bindingCount = static_cast<std::uint32_t>(bindings.size());
  info.pBindings = bindings.data();
  VkDescriptorSetLayout layout;
  if (VkResult made = d.note(vkCreateDescriptorSetLayout(d.get(), &info, nullptr, &layout)); made != VK_SUCCESS) {
    return Error{failed("vkCreateDescriptorSetLayout", made)};
  }
  d.set_name(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, reinterpret_cast<std::uint64_t>(layout), label);
  return Owned<VkDescriptorSetLayout>(d.get(), layout, vkDestroyDescriptorSetLayout);
}

// A single set at index 0 and no push constants; both passes bind their set at 0.
Result<Owned<VkPipelineLayout>> make_pipeline_layout(vk::Device& d, VkDescriptorSetLayout set, const char* label) {
  auto info = vk::make_info<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  info.setLayoutCount = 1;
  info.pSetLayouts = &set;
  VkPipelineLayout layout;
  if (VkResult made = d.note(vkCreatePipelineLayout(d.get(), &info, nullptr, &layout)); made != VK_SUCCESS) {
    return Error{failed("vkCreatePipelineLayout", made)};
  }
  d.set_name(VK_OBJECT_TYPE_PIPELINE_LAYOUT, reinterpret_cast<std::uint64_t>(layout), label);
  return Owned<VkPipelineLayout>(d.get(), layout, vkDestroyPipelineLayout);
}

// DISPATCH_BASE is required by vkCmdDispatchBase with a non-zero base, which the blur bands use;
// the main pipeline carries the flag too but is dispatched from zero.
Result<Owned<VkPipeline>> make_pipeline(vk::Device& d, VkShaderModule module, const char* entry,
                                        VkPipelineLayout layout, const char* label) {
  auto info = vk::make_info<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
  info.flags = VK_PIPELINE_CREATE_DISPATCH_BASE_BIT;
  info.stage = vk::make_info<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module;
  info.stage.pName = entry;
  info.layout = layout;
  VkPipeline pipeline;
  if (VkResult made = d.note(vkCreateComputePipelines(d.get(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline));
      made != VK_SUCCESS) {
    return Error{failed("vkCreateComputePipelines", made)};
  }
  d.set_name(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<std::uint64_t>(pipeline), label);
  return Owned<VkPipeline>(d.get(), pipeline, vkDestroyPipeline);
}

// Clamp-to-edge in all three directions with nearest mip selection; nearest filtering serves the
// LUT, linear the flare.
Result<Owned<VkSampler>> make_sampler(vk::Device& d, VkFilter filter, const char* label) {
  auto info = vk::make_info<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
  info.magFilter = filter;
  info.minFilter = filter;
  info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.minLod = 0;
  info.maxLod = 32;
  VkSampler sampler;
  if (VkResult made = d.note(vkCreateSampler(d.get(), &info, nullptr, &sampler)); made != VK_SUCCESS) {
    return Error{failed("vkCreateSampler", made)};
  }
  d.set_name(VK_OBJECT_TYPE_SAMPLER, reinterpret_cast<std::uint64_t>(sampler), label);
  return Owned<VkSampler>(d.get(), sampler, vkDestroySampler);
}

// UNDEFINED to GENERAL, where every image stays: sampled, stored, copied.
void to_general(VkCommandBuffer commands, VkImage image, std::uint32_t layers) {
  auto barrier = vk::make_info<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
  barrier.srcAccessMask = 0;
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, layers};
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                       VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &barrier);
}

// Requires the image to be in GENERAL already, which to_general earlier in the same buffer
// ensures, and to have TRANSFER_DST usage: the placeholders have it, the work images do not.
void clear_to_zero(VkCommandBuffer commands, VkImage image, std::uint32_t layers) {
  const VkClearColorValue zero{};
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, layers};
  vkCmdClearColorImage(commands, image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
}

// Owns the device. Every method waits for its own submissions, so at most one command buffer is in
// flight and per-call objects such as staging and read-back buffers can be freed on return.
class VulkanBackend final : public ComputeBackend {
 public:
  explicit VulkanBackend(std::unique_ptr<vk::Device> device) : device_(std::move(device)) {}

  std::uint32_t max_texture_dimension_2d() const override { return device_->max_texture_dimension_2d(); }
  bool is_lost() const override { return device_->is_lost(); }

  // The limit argument is unused here.
  void wait_idle(std::chrono::milliseconds) override {
    // vkDeviceWaitIdle has no limit; every submission here is already
    // waited on, so the device is idle unless it is lost.
    if (!device_->is_lost()) (void)device_->wait_idle();
  }

  Result<std::unique_ptr<PassResources>> create_pass_resources(std::uint32_t work_width,
                                                               std::uint32_t work_height) override;
  Result<std::unique_ptr<InputTexture>> create_input_texture(std::uint32_t width, std::uint32_t height,
                                                             std::span<const std::uint16_t> texels) override;
  Status run_blur_pass(PassResources& resources, const InputTexture& input, WorkTexture target,
                       const BlurParams& params) override;
  Status run_tile_pass(PassResources& resources, const InputTexture& input, const AllAdjustments& record,
                       std::uint32_t pw, std::uint32_t ph) override;
  Result<std::vector<std::uint8_t>> read_texture_region(PassResources& resources, WorkTexture texture,
                                                        std::uint32_t pw, std::uint32_t ph) override;

 private:
  // Resets the descriptor pool, then opens a command buffer that starts with a full barrier.
  Result<VkCommandBuffer> begin(VulkanResources& r);
  // Submits, waits for at most 60 seconds, and frees the buffer unless the device is lost.
  Status submit(VkCommandBuffer commands);
  // One submission of part of a blur half: workgroups from `first`, `count` of them.
  struct Band {
    VkPipeline pipeline;
    std::uint32_t first[2];
    std::uint32_t count[2];
  };
  Status dispatch_band(VulkanResources& r, const BlurParams& params, std::span<const Binding> bindings,
                       const char* label, const Band& band);
  Result<VkDescriptorSet> make_set(VulkanResources& r, VkDescriptorSetLayout layout,
                                   std::span<const Binding> bindings, const char* label);
  // For work outside the passes, resource set-up and uploads, which needs no descriptor set.
  Status one_shot(const std::function<void(VkCommandBuffer)>& record);

  std::unique_ptr<vk::Device> device_;
};

// Used before a descriptor pool exists, so it opens the command buffer directly instead of through
// begin. When begin_commands fails, `record` never runs; the wait's status is returned without
// submit's prefixes.
Status VulkanBackend::one_shot(const std::function<void(VkCommandBuffer)>& record) {
  auto commands = device_->begin_commands();
  if (!commands) return commands.error();
  record(*commands);
  Status done = device_->submit_and_wait(*commands, kReadbackLimit);
  if (!device_->is_lost()) device_->free_commands(*commands);
  return done;
}

// Each step returns its error as soon as it fails; the partly filled resources object is then
// destroyed, and its Owned members release what had already been made.
Result<std::unique_ptr<PassResources>> VulkanBackend::create_pass_resources(std::uint32_t work_width,
                                                                           std::uint32_t work_height) {
  vk::Device& d = *device_;
  auto r = std::make_unique<VulkanResources>();

  // One module holds both blur halves; the two pipelines differ only in entry point.
  auto blur_module = make_module(d, blur_shader_spirv(), "Blur Shader");
  if (!blur_module) return blur_module.error();
  r->blur_module = std::move(*blur_module);
  // Binding 0 is the sampled source, 1 the storage target, 2 the parameters, as in run_blur_pass's
  // bindings.
  const VkDescriptorType blur_types[] = {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                         VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER};
  auto blur_layout = make_set_layout(d, blur_types, "Blur BGL");
  if (!blur_layout) return blur_layout.error();
  r->blur_layout = std::move(*blur_layout);
  auto blur_pipeline_layout = make_pipeline_layout(d, r->blur_layout.get(), "Blur Pipeline Layout");
  if (!blur_pipeline_layout) return blur_pipeline_layout.error();
  r->blur_pipeline_layout = std::move(*blur_pipeline_layout);
  auto horizontal = make_pipeline(d, r->blur_module.get(), "horizontal_blur", r->blur_pipeline_layout.get(),
                                  "Horizontal Blur Pipeline");
  if (!horizontal) return horizontal.error();
  r->horizontal = std::move(*horizontal);
  auto vertical = make_pipeline(d, r->blur_module.get(), "vertical_blur", r->blur_pipeline_layout.get(),
                                "Vertical Blur Pipeline");
  if (!vertical) return vertical.error();
  r->vertical = std::move(*vertical);
  // TRANSFER_DST is needed because the parameters arrive by vkCmdUpdateBuffer.
  auto params = d.create_device_buffer("Blur Params Buffer", sizeof(BlurParams),
                                       VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  if (!params) return params.error();
  r->blur_params = std::move(*params);

  auto main_module = make_module(d, image_processing_shader_spirv(), "Image Processing Shader");
  if (!main_module) return main_module.error();
  r->main_module = std::move(*main_module);
  // Twelve bindings, numbered as run_tile_pass binds them: input, output, adjustments, masks, LUT,
  // LUT sampler, the four blurs, flare, flare sampler.
  const VkDescriptorType main_types[] = {
      VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
      VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLER,
      VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
      VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLER};
  auto main_layout = make_set_layout(d, main_types, "Main BGL");
  if (!main_layout) return main_layout.error();
  r->main_layout = std::move(*main_layout);
  auto main_pipeline_layout = make_pipeline_layout(d, r->main_layout.get(), "Pipeline Layout");
  if (!main_pipeline_layout) return main_pipeline_layout.error();
  r->main_pipeline_layout = std::move(*main_pipeline_layout);
  auto main = make_pipeline(d, r->main_module.get(), "main", r->main_pipeline_layout.get(), "Compute Pipeline");
  if (!main) return main.error();
  r->main = std::move(*main);
  auto adjustments = d.create_device_buffer("Adjustments Buffer", sizeof(AllAdjustments),
                                            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  if (!adjustments) return adjustments.error();
  r->adjustments = std::move(*adjustments);

  // TRANSFER_DST lets the placeholders be cleared to zero below.
  const VkImageUsageFlags placeholder = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  const vk::ImageSpec placeholders[] = {
      {"Dummy Texture", 1, 1, 1, kHalfFormat, placeholder, vk::ImageShape::k2D},
      {"Dummy Texture", 1, 1, 1, kHalfFormat, placeholder, vk::ImageShape::k3D},
      {"Mask Placeholder Array", 1, 1, 2, VK_FORMAT_R8_UNORM, placeholder, vk::ImageShape::k2DArray}};
  // In the same order as `placeholders`, so each created image lands in its own member.
  vk::Image* placeholder_images[] = {&r->dummy_2d, &r->dummy_3d, &r->mask_array};
  for (int i = 0; i < 3; ++i) {
    auto image = d.create_image(placeholders[i]);
    if (!image) return image.error();
    *placeholder_images[i] = std::move(*image);
  }
  auto lut_sampler = make_sampler(d, VK_FILTER_NEAREST, "LUT Sampler");
  if (!lut_sampler) return lut_sampler.error();
  r->lut_sampler = std::move(*lut_sampler);
  auto flare_sampler = make_sampler(d, VK_FILTER_LINEAR, "Flare Sampler");
  if (!flare_sampler) return flare_sampler.error();
  r->flare_sampler = std::move(*flare_sampler);

  // STORAGE for the pass that writes a texture, SAMPLED for the passes that read it, TRANSFER_SRC
  // for read_texture_region's copy.
  const VkImageUsageFlags work = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                 VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  const vk::ImageSpec work_specs[kWorkTextures] = {
      {"Sharpness Blur Texture", work_width, work_height, 1, kHalfFormat, work},
      {"Tonal Blur Texture", work_width, work_height, 1, kHalfFormat, work},
      {"Clarity Blur Texture", work_width, work_height, 1, kHalfFormat, work},
      {"Structure Blur Texture", work_width, work_height, 1, kHalfFormat, work},
      {"Ping Pong Texture", work_width, work_height, 1, kHalfFormat, work},
      {"Tile Output Texture", work_width, work_height, 1, VK_FORMAT_R8G8B8A8_UNORM, work}};
  for (std::size_t i = 0; i < kWorkTextures; ++i) {
    auto image = d.create_image(work_specs[i]);
    if (!image) return image.error();
    r->work[i] = std::move(*image);
  }

  // Per submission: the two sets of a blur, or the main set.
  const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 32},
                                        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 16},
                                        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 16},
                                        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2},
                                        {VK_DESCRIPTOR_TYPE_SAMPLER, 4}};
  // begin resets the pool before every submission and each submission allocates one set, so 16
  // sets is far above need; the main set uses 8 sampled images, 1 storage image, 1 storage buffer
  // and 2 samplers.
  auto pool_info = vk::make_info<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  pool_info.maxSets = 16;
  pool_info.poolSizeCount = static_cast<std::uint32_t>(std::size(sizes));
  pool_info.pPoolSizes = sizes;
  VkDescriptorPool pool;
  if (VkResult made = d.note(vkCreateDescriptorPool(d.get(), &pool_info, nullptr, &pool)); made != VK_SUCCESS) {
    return Error{failed("vkCreateDescriptorPool", made)};
  }
  r->pool = Owned<VkDescriptorPool>(d.get(), pool, vkDestroyDescriptorPool);

  // Every image is moved to GENERAL here once and stays there, since every later barrier, copy and
  // descriptor uses GENERAL.
  Status ready = one_shot([&](VkCommandBuffer commands) {
    to_general(commands, r->dummy_2d.image.get(), 1);
    to_general(commands, r->dummy_3d.image.get(), 1);
    to_general(commands, r->mask_array.image.get(), 2);
    for (const vk::Image& image : r->work) to_general(commands, image.image.get(), 1);
    // The placeholders read as zero.
    clear_to_zero(commands, r->dummy_2d.image.get(), 1);
    clear_to_zero(commands, r->dummy_3d.image.get(), 1);
    clear_to_zero(commands, r->mask_array.image.get(), 2);
  });
  // On failure the new resources are destroyed and the caller keeps whatever it had.
  if (!ready) return ready.error();
  return std::unique_ptr<PassResources>(std::move(r));
}

// Uploads through a host-visible staging buffer that is freed on return. That is possible because
// one_shot has already waited for the copy when it returns.
Result<std::unique_ptr<InputTexture>> VulkanBackend::create_input_texture(std::uint32_t width, std::uint32_t height,
                                                                         std::span<const std::uint16_t> texels) {
  vk::Device& d = *device_;
  auto image = d.create_image({"Manual Edit Input", width, height, 1, kHalfFormat,
                               VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT});
  if (!image) return image.error();
  auto staging = d.create_host_buffer("Manual Edit Input Upload", texels.size_bytes(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
  if (!staging) return staging.error();
  void* mapped = nullptr;
  if (VkResult mapped_ok = d.note(vkMapMemory(d.get(), staging->memory.get(), 0, VK_WHOLE_SIZE, 0, &mapped));
      mapped_ok != VK_SUCCESS) {
    return Error{failed("vkMapMemory", mapped_ok)};
  }
  std::memcpy(mapped, texels.data(), texels.size_bytes());
  vkUnmapMemory(d.get(), staging->memory.get());
  const VkImage target = image->image.get();
  Status uploaded = one_shot([&](VkCommandBuffer commands) {
    to_general(commands, target, 1);
    // bufferRowLength and bufferImageHeight stay 0, meaning tightly packed, so texels must hold
    // exactly width x height texels of four halves each, row after row.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(commands, staging->buffer.get(), target, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    // Orders the copy's write ahead of the blur and tile submissions that later sample this image.
    vk::full_barrier(commands);
  });
  // The device's text is kept after the prefix, so the cause stays readable.
  if (!uploaded) return Error{"Input upload failed: " + uploaded.message()};
  return std::unique_ptr<InputTexture>(std::make_unique<VulkanInput>(std::move(*image)));
}

// Resetting frees every set made before it, so a set lives only in the submission that allocated
// it.
Result<VkCommandBuffer> VulkanBackend::begin(VulkanResources& r) {
  // Nothing is in flight: every submission was waited on.
  if (VkResult reset = device_->note(vkResetDescriptorPool(device_->get(), r.pool.get(), 0)); reset != VK_SUCCESS) {
    return Error{failed("vkResetDescriptorPool", reset)};
  }
  auto commands = device_->begin_commands();
  // Makes the writes of the earlier submissions visible to this one.
  if (commands) vk::full_barrier(*commands);
  return commands;
}

// Submits and waits: the read-back texts, a failed wait (time-out, lost
// device) as the poll's, a failed submission as the map result's.
Status VulkanBackend::submit(VkCommandBuffer commands) {
  // The buffer is freed only while the device still works; after a loss it is left alone.
  Status done = device_->submit_and_wait(commands, kReadbackLimit);
  if (!device_->is_lost()) device_->free_commands(commands);
  if (done) return done;
  // Tells a failed wait from a failed submission by the message's start: a message beginning
  // "wait: " gets the polling text, anything else the map-result text.
  const bool waited = done.message().rfind("wait: ", 0) == 0;
  return Error{(waited ? "Failed while polling mapped GPU buffer: " : "Failed receiving GPU map result: ") +
               done.message()};
}

// Allocates one set from the pool and writes every binding into it.
Result<VkDescriptorSet> VulkanBackend::make_set(VulkanResources& r, VkDescriptorSetLayout layout,
                                                std::span<const Binding> bindings, const char* label) {
  auto info = vk::make_info<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  info.descriptorPool = r.pool.get();
  info.descriptorSetCount = 1;
  info.pSetLayouts = &layout;
  VkDescriptorSet set;
  if (VkResult made = device_->note(vkAllocateDescriptorSets(device_->get(), &info, &set)); made != VK_SUCCESS) {
    return Error{failed("vkAllocateDescriptorSets", made)};
  }
  device_->set_name(VK_OBJECT_TYPE_DESCRIPTOR_SET, reinterpret_cast<std::uint64_t>(set), label);
  // Both arrays are sized before the loop and never grow, so the pointers stored in `writes` stay
  // valid until vkUpdateDescriptorSets reads them.
  std::vector<VkDescriptorImageInfo> images(bindings.size());
  std::vector<VkDescriptorBufferInfo> buffers(bindings.size());
  std::vector<VkWriteDescriptorSet> writes;
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    const Binding& b = bindings[i];
    auto write = vk::make_info<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = set;
    write.dstBinding = b.binding;
    write.descriptorCount = 1;
    write.descriptorType = b.type;
    if (b.buffer != VK_NULL_HANDLE) {
      buffers[i] = {b.buffer, 0, VK_WHOLE_SIZE};
      write.pBufferInfo = &buffers[i];
    } else {
      // For a SAMPLER binding the view is null, and for an image binding the sampler is; the
      // layout is always GENERAL, where to_general left every image.
      images[i] = {b.sampler, b.view, VK_IMAGE_LAYOUT_GENERAL};
      write.pImageInfo = &images[i];
    }
    writes.push_back(write);
  }
  vkUpdateDescriptorSets(device_->get(), static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
  return set;
}

// Horizontal half from the input into the ping-pong texture, then vertical half from the ping-pong
// texture into `target`. The target therefore holds a finished blur only once both loops have
// completed.
Status VulkanBackend::run_blur_pass(PassResources& resources, const InputTexture& input, WorkTexture target,
                                    const BlurParams& params) {
  auto& r = static_cast<VulkanResources&>(resources);
  const VkImageView source = static_cast<const VulkanInput&>(input).image().view.get();
  const VkImageView ping_pong = r.texture(WorkTexture::kPingPong).view.get();
  const VkBuffer uniform = r.blur_params.buffer.get();
  const Binding h_bindings[] = {{0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, source},
                                {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, ping_pong},
                                {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_NULL_HANDLE, uniform}};
  const Binding v_bindings[] = {{0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, ping_pong},
                                {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, r.texture(target).view.get()},
                                {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_NULL_HANDLE, uniform}};
  const std::uint32_t pw = params.input_width;
  const std::uint32_t ph = params.input_height;
  // Kernel width: radius 40 gives 81 taps per output texel.
  const std::uint64_t taps = 2 * std::uint64_t{params.radius} + 1;

  // The horizontal half in bands of rows, the vertical one in bands of
  // columns: (ceil(pw / 256), ph) and (pw, ceil(ph / 256)) groups in all.
  const std::uint32_t groups_x = (pw + 255) / 256;
  const std::uint32_t groups_y = (ph + 255) / 256;
  // Rows per band: for pw = ph = 2304 and radius 40, groups_x = 9, and 2^28 / (9 x 256 x 81)
  // rounds down to 1438, so two bands of 1438 and 866 rows. The lower clamp of 1 keeps the loop
  // moving for very wide kernels.
  const auto rows = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(kTapsPerSubmission / (std::uint64_t{groups_x} * 256 * taps), 1, ph));
  for (std::uint32_t y = 0; y < ph; y += rows) {
    // A horizontal workgroup is one row of 256, so the y workgroup index is the row itself; the
    // last band takes only the rows left.
    const Band band{r.horizontal.get(), {0, y}, {groups_x, std::min(rows, ph - y)}};
    if (Status ran = dispatch_band(r, params, h_bindings, "H-Blur BG", band); !ran) return ran;
  }
  // A vertical workgroup is one column of 256, so here the x workgroup index is the column, and
  // bands are counted in columns.
  const auto columns = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(kTapsPerSubmission / (std::uint64_t{groups_y} * 256 * taps), 1, pw));
  for (std::uint32_t x = 0; x < pw; x += columns) {
    const Band band{r.vertical.get(), {x, 0}, {std::min(columns, pw - x), groups_y}};
    if (Status ran = dispatch_band(r, params, v_bindings, "V-Blur BG", band); !ran) return ran;
  }
  return Status::ok();
}

// Each band is a submission of its own, with a fresh set from the reset pool and the parameters
// written again.
Status VulkanBackend::dispatch_band(VulkanResources& r, const BlurParams& params, std::span<const Binding> bindings,
                                    const char* label, const Band& band) {
  auto commands = begin(r);
  if (!commands) return commands.error();
  auto set = make_set(r, r.blur_layout.get(), bindings, label);
  if (!set) return set.error();
  VkCommandBuffer c = *commands;
  vkCmdUpdateBuffer(c, r.blur_params.buffer.get(), 0, sizeof(BlurParams), &params);
  // Orders the buffer update before the dispatch's uniform read.
  vk::full_barrier(c);
  vkCmdBindPipeline(c, VK_PIPELINE_BIND_POINT_COMPUTE, band.pipeline);
  vkCmdBindDescriptorSets(c, VK_PIPELINE_BIND_POINT_COMPUTE, r.blur_pipeline_layout.get(), 0, 1, &*set, 0, nullptr);
  // The base workgroup is added to the shader's workgroup and global invocation IDs, so each band
  // computes its own rows or columns rather than repeating the first.
  vkCmdDispatchBase(c, band.first[0], band.first[1], 0, band.count[0], band.count[1], 1);
  return submit(c);
}

Status VulkanBackend::run_tile_pass(PassResources& resources, const InputTexture& input, const AllAdjustments& record,
                                    std::uint32_t pw, std::uint32_t ph) {
  auto& r = static_cast<VulkanResources&>(resources);
  auto commands = begin(r);
  if (!commands) return commands.error();
  const Binding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, static_cast<const VulkanInput&>(input).image().view.get()},
      {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, r.texture(WorkTexture::kTileOutput).view.get()},
      {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_NULL_HANDLE, r.adjustments.buffer.get()},
      {3, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, r.mask_array.view.get()},
      {4, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, r.dummy_3d.view.get()},
      {5, VK_DESCRIPTOR_TYPE_SAMPLER, VK_NULL_HANDLE, VK_NULL_HANDLE, r.lut_sampler.get()},
      {6, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, r.texture(WorkTexture::kSharpnessBlur).view.get()},
      {7, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, r.texture(WorkTexture::kTonalBlur).view.get()},
      {8, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, r.texture(WorkTexture::kClarityBlur).view.get()},
      {9, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, r.texture(WorkTexture::kStructureBlur).view.get()},
      // The flare passes arrive with the effects; until then the placeholder.
      {10, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, r.dummy_2d.view.get()},
      {11, VK_DESCRIPTOR_TYPE_SAMPLER, VK_NULL_HANDLE, VK_NULL_HANDLE, r.flare_sampler.get()}};
  auto set = make_set(r, r.main_layout.get(), bindings, "Tile Bind Group");
  if (!set) return set.error();
  VkCommandBuffer c = *commands;
  // The whole record is copied into the command buffer at record time, so the caller may change it
  // once the call returns.
  vkCmdUpdateBuffer(c, r.adjustments.buffer.get(), 0, sizeof(AllAdjustments), &record);
  vk::full_barrier(c);
  vkCmdBindPipeline(c, VK_PIPELINE_BIND_POINT_COMPUTE, r.main.get());
  vkCmdBindDescriptorSets(c, VK_PIPELINE_BIND_POINT_COMPUTE, r.main_pipeline_layout.get(), 0, 1, &*set, 0, nullptr);
  // Rounded up to whole 8 x 8 groups: pw = 2300 gives 288 groups, 2304 invocations across.
  vkCmdDispatch(c, (pw + 7) / 8, (ph + 7) / 8, 1);
  return submit(c);
}

// Returns pw x ph texels packed row after row: 4 bytes each for the rgba8unorm output, 8 for an
// rgba16float texture.
Result<std::vector<std::uint8_t>> VulkanBackend::read_texture_region(PassResources& resources, WorkTexture texture,
                                                                    std::uint32_t pw, std::uint32_t ph) {
  auto& r = static_cast<VulkanResources&>(resources);
  const std::uint32_t texel = texture == WorkTexture::kTileOutput ? 4 : 8;
  const std::uint32_t row = pw * texel;
  // Rows are padded to a multiple of 256 bytes in the buffer: for pw = 2300 on the output, row =
  // 9200 and pitch = 9216, so bufferRowLength = 2304 texels. Since 256 is a multiple of 4 and of
  // 8, pitch / texel is exact.
  const std::uint32_t pitch = (row + 255) / 256 * 256;
  auto buffer = device_->create_host_buffer("Readback Buffer", VkDeviceSize{pitch} * ph, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  if (!buffer) return buffer.error();
  auto commands = begin(r);
  if (!commands) return commands.error();
  VkCommandBuffer c = *commands;
  VkBufferImageCopy region{};
  region.bufferRowLength = pitch / texel;
  region.bufferImageHeight = ph;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {pw, ph, 1};
  vkCmdCopyImageToBuffer(c, r.texture(texture).image.get(), VK_IMAGE_LAYOUT_GENERAL, buffer->buffer.get(), 1, &region);
  // Makes the copy's writes visible to host reads of the mapped memory.
  auto to_host = vk::make_info<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(c, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0, nullptr, 0,
                       nullptr);
  // The wait completes before the map, so the copy has finished when the rows are read.
  if (Status done = submit(c); !done) return done.error();
  void* mapped = nullptr;
  if (VkResult map = device_->note(vkMapMemory(device_->get(), buffer->memory.get(), 0, VK_WHOLE_SIZE, 0, &mapped));
      map != VK_SUCCESS) {
    return Error{failed("vkMapMemory", map)};
  }
  std::vector<std::uint8_t> out(std::size_t{row} * ph);
  const auto* bytes = static_cast<const std::uint8_t*>(mapped);
  // Drops each row's padding: copies `row` bytes from every `pitch`-byte stride.
  for (std::uint32_t y = 0; y < ph; ++y) std::memcpy(&out[std::size_t{y} * row], bytes + std::size_t{y} * pitch, row);
  vkUnmapMemory(device_->get(), buffer->memory.get());
  return out;
}

}  // namespace

// Device creation errors are returned as they are, and PassDevelopBackend::init_context passes
// them on.
Result<std::unique_ptr<ComputeBackend>> create_vulkan_backend() {
  auto device = vk::Device::create();
  if (!device) return device.error();
  return std::unique_ptr<ComputeBackend>(std::make_unique<VulkanBackend>(std::move(*device)));
}

}  // namespace lumvane::manual_edit::gpu

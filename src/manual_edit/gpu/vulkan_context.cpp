/*
 * Sets up one Vulkan compute device and the GPU resources used on it, and turns every failure into
 * an `Error` whose text names the failing call and its `VkResult`. `Device::create` makes the
 * instance, picks a physical device and its first compute queue family, then builds the logical
 * device, queue, command pool and a single fence. Images and buffers are created, named and bound
 * to memory that `allocate` picks through `memory_type`. Work goes through `begin_commands`, then
 * `submit_and_wait`, then `free_commands`. Every result passes through `note`, so a lost device
 * sets `lost_` and later submissions are refused.
 */
#include "manual_edit/gpu/vulkan_context.h"

#include <array>
#include <cstring>
#include <vector>

namespace lumvane::manual_edit::gpu::vk {
namespace {

constexpr const char* kAdapterFailure = "Failed to find a Vulkan adapter (GPU required for Manual Edit): ";
constexpr const char* kDeviceFailure = "Failed to create Vulkan device (GPU required for Manual Edit): ";

// Builds a message such as "vkCreateFence failed: VK_ERROR_OUT_OF_HOST_MEMORY" from the call name
// and the `result_name` text.
std::string failed(const char* call, VkResult result) { return std::string(call) + " failed: " + result_name(result); }

// Discrete before integrated before virtual before CPU; other kinds last.
int preference(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 3;
    default: return 4;
  }
}

// Uses the usual two-call enumeration: first the count, then the properties. Any enumeration error
// counts as "not present", so the optional feature is simply skipped.
bool has_instance_extension(const char* name) {
  std::uint32_t count = 0;
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS) return false;
  std::vector<VkExtensionProperties> extensions(count);
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data()) != VK_SUCCESS) return false;
  for (const auto& e : extensions) {
    if (std::strcmp(e.extensionName, name) == 0) return true;
  }
  return false;
}

// Starts at rank 5, one worse than any `preference` value. Any qualifying device, even one of an
// unlisted kind (rank 4), therefore replaces the empty default.
struct Candidate {
  VkPhysicalDevice device = VK_NULL_HANDLE;
  std::uint32_t queue_family = 0;
  int rank = 5;
};

// The preferred device with a compute queue and Vulkan 1.1.
Candidate choose_device(VkInstance instance, std::string& why_none) {
  std::uint32_t count = 0;
  // The device list is sized from the first count. `VK_INCOMPLETE` from the second call is
  // accepted, and the devices it returned are still used. With zero devices the loop never runs
  // and the "no Vulkan 1.1 device" message is reported.
  VkResult listed = vkEnumeratePhysicalDevices(instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  if (listed == VK_SUCCESS && count > 0) listed = vkEnumeratePhysicalDevices(instance, &count, devices.data());
  if (listed != VK_SUCCESS && listed != VK_INCOMPLETE) {
    why_none = failed("vkEnumeratePhysicalDevices", listed);
    return {};
  }
  Candidate best;
  for (VkPhysicalDevice device : devices) {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(device, &properties);
    if (properties.apiVersion < VK_API_VERSION_1_1) continue;
    std::uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &families, nullptr);
    std::vector<VkQueueFamilyProperties> family(families);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &families, family.data());
    // Only the first compute-capable family of each device is considered, because of the `break`.
    // The strict `<` keeps the earliest device of a given kind. For example, integrated then
    // discrete picks the discrete device, while two discrete devices pick the first.
    for (std::uint32_t i = 0; i < families; ++i) {
      if ((family[i].queueFlags & VK_QUEUE_COMPUTE_BIT) == 0) continue;
      const int rank = preference(properties.deviceType);
      if (rank < best.rank) best = Candidate{device, i, rank};
      break;
    }
  }
  if (best.device == VK_NULL_HANDLE) why_none = "no Vulkan 1.1 device with a compute queue";
  return best;
}

}  // namespace

// Unlisted codes fall through to "VkResult " followed by the code's integer value.
std::string result_name(VkResult result) {
  switch (result) {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_INCOMPLETE: return "VK_INCOMPLETE";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_OUT_OF_POOL_MEMORY: return "VK_ERROR_OUT_OF_POOL_MEMORY";
    default: return "VkResult " + std::to_string(static_cast<int>(result));
  }
}

// Each failure returns early and `d` is destroyed. Every handle that failed to be created is reset
// to `VK_NULL_HANDLE`, so the destructor skips it and only tears down what exists.
Result<std::unique_ptr<Device>> Device::create() {
  std::unique_ptr<Device> d(new Device());
  auto app = make_info<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
  app.pApplicationName = "Lumvane Manual Edit";
  app.apiVersion = VK_API_VERSION_1_1;
  auto instance_info = make_info<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
  instance_info.pApplicationInfo = &app;
  // `ppEnabledExtensionNames` points at this local. It only has to outlive the `vkCreateInstance`
  // call below.
  const char* debug_utils = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
  const bool names = has_instance_extension(debug_utils);
  if (names) {
    instance_info.enabledExtensionCount = 1;
    instance_info.ppEnabledExtensionNames = &debug_utils;
  }
  if (VkResult made = vkCreateInstance(&instance_info, nullptr, &d->instance_); made != VK_SUCCESS) {
    d->instance_ = VK_NULL_HANDLE;
    return Error{kAdapterFailure + failed("vkCreateInstance", made)};
  }
  std::string why_none;
  const Candidate chosen = choose_device(d->instance_, why_none);
  if (chosen.device == VK_NULL_HANDLE) return Error{kAdapterFailure + why_none};
  d->physical_ = chosen.device;
  d->queue_family_ = chosen.queue_family;
  VkPhysicalDeviceProperties properties;
  vkGetPhysicalDeviceProperties(d->physical_, &properties);
  d->limits_ = properties.limits;
  vkGetPhysicalDeviceMemoryProperties(d->physical_, &d->memory_);

  // Requests a single queue from the chosen family, with priority 1.0.
  const float priority = 1.0f;
  auto queue_info = make_info<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
  queue_info.queueFamilyIndex = d->queue_family_;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  auto device_info = make_info<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
  device_info.queueCreateInfoCount = 1;
  device_info.pQueueCreateInfos = &queue_info;
  if (VkResult made = vkCreateDevice(d->physical_, &device_info, nullptr, &d->device_); made != VK_SUCCESS) {
    d->device_ = VK_NULL_HANDLE;
    return Error{kDeviceFailure + failed("vkCreateDevice", made)};
  }
  vkGetDeviceQueue(d->device_, d->queue_family_, 0, &d->queue_);
  // When debug utils is absent, or the lookup yields null, `set_object_name_` stays unset and
  // every `set_name` call becomes a no-op.
  if (names) {
    d->set_object_name_ = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
        vkGetInstanceProcAddr(d->instance_, "vkSetDebugUtilsObjectNameEXT"));
  }
  d->set_name(VK_OBJECT_TYPE_DEVICE, reinterpret_cast<std::uint64_t>(d->device_), "Lumvane Manual Edit Device");

  auto pool_info = make_info<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  // The reset flag lets command buffers from this pool be reset one at a time rather than only as
  // a whole pool.
  pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool_info.queueFamilyIndex = d->queue_family_;
  if (VkResult made = vkCreateCommandPool(d->device_, &pool_info, nullptr, &d->command_pool_); made != VK_SUCCESS) {
    d->command_pool_ = VK_NULL_HANDLE;
    return Error{kDeviceFailure + failed("vkCreateCommandPool", made)};
  }
  // No flags are set, so the fence starts unsignaled. `submit_and_wait` resets it before each use
  // regardless.
  auto fence_info = make_info<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
  if (VkResult made = vkCreateFence(d->device_, &fence_info, nullptr, &d->fence_); made != VK_SUCCESS) {
    d->fence_ = VK_NULL_HANDLE;
    return Error{kDeviceFailure + failed("vkCreateFence", made)};
  }
  return d;
}

// Waits for the device to go idle before destroying anything. The fence and pool are destroyed
// before the device that owns them, and the instance last.
Device::~Device() {
  if (device_ != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(device_);
    if (fence_ != VK_NULL_HANDLE) vkDestroyFence(device_, fence_, nullptr);
    if (command_pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(device_, command_pool_, nullptr);
    vkDestroyDevice(device_, nullptr);
  }
  if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
}

// `lost_` is sticky. Nothing here clears it, and `submit_and_wait` refuses all further work once
// it is set.
VkResult Device::note(VkResult result) {
  if (result == VK_ERROR_DEVICE_LOST) lost_ = true;
  return result;
}

void Device::set_name(VkObjectType type, std::uint64_t handle, const char* label) const {
  if (!set_object_name_) return;
  auto info = make_info<VkDebugUtilsObjectNameInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT);
  info.objectType = type;
  info.objectHandle = handle;
  info.pObjectName = label;
  set_object_name_(device_, &info);
}

// Returns the lowest index that is both allowed by the `memoryTypeBits` mask and has every wanted
// flag. For example, allowed 0b0110 tests only types 1 and 2. With `wanted` 0, the first allowed
// type matches.
Result<std::uint32_t> Device::memory_type(std::uint32_t allowed, VkMemoryPropertyFlags wanted) const {
  for (std::uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
    if ((allowed & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
  }
  return Error{"no memory type with the wanted properties"};
}

// The size comes from `needs`. The memory type is the first match from `memory_type`, and its
// error is passed straight through.
Result<Owned<VkDeviceMemory>> Device::allocate(const VkMemoryRequirements& needs, VkMemoryPropertyFlags wanted) {
  auto type = memory_type(needs.memoryTypeBits, wanted);
  if (!type) return type.error();
  auto alloc = make_info<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  alloc.allocationSize = needs.size;
  alloc.memoryTypeIndex = *type;
  VkDeviceMemory memory;
  if (VkResult made = note(vkAllocateMemory(device_, &alloc, nullptr, &memory)); made != VK_SUCCESS) {
    return Error{failed("vkAllocateMemory", made)};
  }
  return Owned<VkDeviceMemory>(device_, memory, vkFreeMemory);
}

// `depth_or_layers` means depth only for `k3D` and layer count only for `k2DArray`. For example,
// `k2DArray` with 6 gives extent depth 1 and 6 array layers. A plain 2D image ignores the value.
Result<Image> Device::create_image(const ImageSpec& spec) {
  Image out;
  out.width = spec.width;
  out.height = spec.height;
  out.format = spec.format;
  auto info = make_info<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  info.imageType = spec.shape == ImageShape::k3D ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
  info.format = spec.format;
  info.extent = {spec.width, spec.height, spec.shape == ImageShape::k3D ? spec.depth_or_layers : 1};
  info.mipLevels = 1;
  info.arrayLayers = spec.shape == ImageShape::k2DArray ? spec.depth_or_layers : 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = spec.usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // The image starts in `VK_IMAGE_LAYOUT_UNDEFINED`. The caller must transition it before use,
  // because `full_barrier` changes no layouts.
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImage image;
  if (VkResult made = note(vkCreateImage(device_, &info, nullptr, &image)); made != VK_SUCCESS) {
    return Error{failed("vkCreateImage", made)};
  }
  out.image = Owned<VkImage>(device_, image, vkDestroyImage);
  set_name(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<std::uint64_t>(image), spec.label);

  VkMemoryRequirements needs;
  vkGetImageMemoryRequirements(device_, image, &needs);
  // Image memory is always device-local and bound at offset 0, so each image gets its own
  // allocation.
  auto memory = allocate(needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (!memory) return memory.error();
  out.memory = std::move(*memory);
  if (VkResult bound = note(vkBindImageMemory(device_, image, out.memory.get(), 0)); bound != VK_SUCCESS) {
    return Error{failed("vkBindImageMemory", bound)};
  }

  auto view_info = make_info<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  view_info.image = image;
  view_info.viewType = spec.shape == ImageShape::k3D        ? VK_IMAGE_VIEW_TYPE_3D
                       : spec.shape == ImageShape::k2DArray ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
                                                            : VK_IMAGE_VIEW_TYPE_2D;
  view_info.format = spec.format;
  // The view covers the single mip level and every array layer the image was created with.
  view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, info.arrayLayers};
  VkImageView view;
  if (VkResult made = note(vkCreateImageView(device_, &view_info, nullptr, &view)); made != VK_SUCCESS) {
    return Error{failed("vkCreateImageView", made)};
  }
  out.view = Owned<VkImageView>(device_, view, vkDestroyImageView);
  return out;
}

// The memory properties come from the caller. Like images, the buffer gets its own allocation
// bound at offset 0.
Result<Buffer> Device::create_buffer(const char* label, VkDeviceSize size, VkBufferUsageFlags usage,
                                     VkMemoryPropertyFlags properties) {
  Buffer out;
  out.size = size;
  auto info = make_info<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer buffer;
  if (VkResult made = note(vkCreateBuffer(device_, &info, nullptr, &buffer)); made != VK_SUCCESS) {
    return Error{failed("vkCreateBuffer", made)};
  }
  out.buffer = Owned<VkBuffer>(device_, buffer, vkDestroyBuffer);
  set_name(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(buffer), label);
  VkMemoryRequirements needs;
  vkGetBufferMemoryRequirements(device_, buffer, &needs);
  auto memory = allocate(needs, properties);
  if (!memory) return memory.error();
  out.memory = std::move(*memory);
  if (VkResult bound = note(vkBindBufferMemory(device_, buffer, out.memory.get(), 0)); bound != VK_SUCCESS) {
    return Error{failed("vkBindBufferMemory", bound)};
  }
  return out;
}

Result<Buffer> Device::create_host_buffer(const char* label, VkDeviceSize size, VkBufferUsageFlags usage) {
  // Host-coherent memory makes CPU writes visible to the device without explicit flushes.
  return create_buffer(label, size, usage, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
}

Result<Buffer> Device::create_device_buffer(const char* label, VkDeviceSize size, VkBufferUsageFlags usage) {
  return create_buffer(label, size, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
}

// Returns a primary buffer already in the recording state. `submit_and_wait` ends it, and the
// caller returns it to the pool with `free_commands`.
Result<VkCommandBuffer> Device::begin_commands() {
  auto info = make_info<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  info.commandPool = command_pool_;
  info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  info.commandBufferCount = 1;
  VkCommandBuffer commands;
  if (VkResult made = note(vkAllocateCommandBuffers(device_, &info, &commands)); made != VK_SUCCESS) {
    return Error{failed("vkAllocateCommandBuffers", made)};
  }
  auto begin = make_info<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (VkResult begun = note(vkBeginCommandBuffer(commands, &begin)); begun != VK_SUCCESS) {
    // If recording cannot start, the buffer is freed here so the pool does not keep it.
    vkFreeCommandBuffers(device_, command_pool_, 1, &commands);
    return Error{failed("vkBeginCommandBuffer", begun)};
  }
  return commands;
}

void Device::free_commands(VkCommandBuffer commands) { vkFreeCommandBuffers(device_, command_pool_, 1, &commands); }

// Ends the buffer, resets the shared fence, submits and blocks on the fence. Because there is one
// fence, only one submission made this way can be waited on at a time. The buffer is not freed.
Status Device::submit_and_wait(VkCommandBuffer commands, std::chrono::milliseconds limit) {
  if (lost_) return Error{"wait: " + result_name(VK_ERROR_DEVICE_LOST)};
  if (VkResult ended = note(vkEndCommandBuffer(commands)); ended != VK_SUCCESS) {
    return Error{"submit: " + result_name(ended)};
  }
  if (VkResult reset = note(vkResetFences(device_, 1, &fence_)); reset != VK_SUCCESS) {
    return Error{"submit: " + result_name(reset)};
  }
  auto submit = make_info<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands;
  if (VkResult sent = note(vkQueueSubmit(queue_, 1, &submit, fence_)); sent != VK_SUCCESS) {
    return Error{"submit: " + result_name(sent)};
  }
  // Converts the limit for `vkWaitForFences`, for example 250 ms becomes 250000000 ns.
  const auto ns = static_cast<std::uint64_t>(std::chrono::nanoseconds(limit).count());
  VkResult waited = note(vkWaitForFences(device_, 1, &fence_, VK_TRUE, ns));
  if (waited == VK_TIMEOUT) {
    // The work may still run and its resources must not be freed under it:
    // wait it out (a hung device reports itself lost), and use the device
    // no more.
    lost_ = true;
    vkDeviceWaitIdle(device_);
  }
  // After a timeout this still reports "wait: VK_TIMEOUT". A lost device reported by the wait has
  // already set `lost_` via `note`.
  if (waited != VK_SUCCESS) return Error{"wait: " + result_name(waited)};
  return Status::ok();
}

// Blocks until all queues on the device are idle, and records a lost device through `note`.
Status Device::wait_idle() {
  VkResult idle = note(vkDeviceWaitIdle(device_));
  if (idle != VK_SUCCESS) return Error{failed("vkDeviceWaitIdle", idle)};
  return Status::ok();
}

// Issues one global memory barrier with compute and transfer on both sides. Shader or transfer
// writes recorded earlier in the buffer become visible to later shader, uniform or transfer
// accesses recorded after it.
void full_barrier(VkCommandBuffer commands) {
  auto barrier = make_info<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_UNIFORM_READ_BIT |
                          VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  const VkPipelineStageFlags stages = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
  vkCmdPipelineBarrier(commands, stages, stages, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

}  // namespace lumvane::manual_edit::gpu::vk

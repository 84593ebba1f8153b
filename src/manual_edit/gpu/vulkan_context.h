// The Vulkan device of the develop pipeline and the few resource kinds its
// passes make: owned handles, device-local images with a view, host-visible
// buffers, debug names, and command buffers waited on with a fence.
// Not thread-safe: used under the develop slot's mutex.
#pragma once

#include <vulkan/vulkan.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"

namespace lumvane::manual_edit::gpu::vk {

// A zeroed Vulkan info structure of the given type.
template <class Info>
Info make_info(VkStructureType type) {
  Info info{};
  info.sType = type;
  return info;
}

// "VK_ERROR_DEVICE_LOST" and the like.
std::string result_name(VkResult result);

class Device;

// One Vulkan object destroyed with its device's function. Move-only.
template <class Handle>
class Owned {
 public:
  using Destroy = void (*)(VkDevice, Handle, const VkAllocationCallbacks*);
  Owned() = default;
  Owned(VkDevice device, Handle handle, Destroy destroy) : device_(device), handle_(handle), destroy_(destroy) {}
  Owned(Owned&& other) noexcept { *this = std::move(other); }
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      device_ = other.device_;
      handle_ = other.handle_;
      destroy_ = other.destroy_;
      other.handle_ = VK_NULL_HANDLE;
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }

  Handle get() const { return handle_; }
  void reset() {
    if (handle_ != VK_NULL_HANDLE) destroy_(device_, handle_, nullptr);
    handle_ = VK_NULL_HANDLE;
  }

 private:
  VkDevice device_ = VK_NULL_HANDLE;
  Handle handle_ = VK_NULL_HANDLE;
  Destroy destroy_ = nullptr;
};

// Members go in reverse order: the view, the image, then its memory.
struct Image {
  Owned<VkDeviceMemory> memory;
  Owned<VkImage> image;
  Owned<VkImageView> view;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  VkFormat format = VK_FORMAT_UNDEFINED;
};

struct Buffer {
  Owned<VkDeviceMemory> memory;
  Owned<VkBuffer> buffer;
  VkDeviceSize size = 0;
};

enum class ImageShape { k2D, k2DArray, k3D };

struct ImageSpec {
  const char* label;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t depth_or_layers;  // 1 for 2D
  VkFormat format;
  VkImageUsageFlags usage;
  ImageShape shape = ImageShape::k2D;
};

// The instance, the chosen physical device, the logical device and its
// compute queue. Destroying it waits for the device to go idle.
class Device {
 public:
  // Error: the adapter or device text with Vulkan's reason.
  static Result<std::unique_ptr<Device>> create();
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  VkDevice get() const { return device_; }
  std::uint32_t max_texture_dimension_2d() const { return limits_.maxImageDimension2D; }

  // Remembers a lost device; every later fence wait fails at once.
  bool is_lost() const { return lost_; }
  // Marks the device lost when `result` says so; returns `result`.
  VkResult note(VkResult result);

  void set_name(VkObjectType type, std::uint64_t handle, const char* label) const;

  // Error: the failing call and its result.
  Result<Image> create_image(const ImageSpec& spec);
  Result<Buffer> create_host_buffer(const char* label, VkDeviceSize size, VkBufferUsageFlags usage);
  Result<Buffer> create_device_buffer(const char* label, VkDeviceSize size, VkBufferUsageFlags usage);

  // A primary command buffer from the device's pool, begun for one submit.
  Result<VkCommandBuffer> begin_commands();
  // Submits, then waits up to `limit`. Errors: "submit: <result>" or
  // "wait: <result>" (VK_TIMEOUT included); a timeout marks the device lost,
  // since the work may still be running.
  Status submit_and_wait(VkCommandBuffer commands, std::chrono::milliseconds limit);
  void free_commands(VkCommandBuffer commands);

  Status wait_idle();

 private:
  Device() = default;
  Result<std::uint32_t> memory_type(std::uint32_t allowed, VkMemoryPropertyFlags wanted) const;
  Result<Owned<VkDeviceMemory>> allocate(const VkMemoryRequirements& needs, VkMemoryPropertyFlags wanted);
  Result<Buffer> create_buffer(const char* label, VkDeviceSize size, VkBufferUsageFlags usage,
                               VkMemoryPropertyFlags memory);

  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  std::uint32_t queue_family_ = 0;
  VkCommandPool command_pool_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  VkPhysicalDeviceLimits limits_{};
  VkPhysicalDeviceMemoryProperties memory_{};
  PFN_vkSetDebugUtilsObjectNameEXT set_object_name_ = nullptr;
  bool lost_ = false;
};

// A barrier between everything before and everything after it (compute
// shader and transfer work, every memory access).
void full_barrier(VkCommandBuffer commands);

}  // namespace lumvane::manual_edit::gpu::vk

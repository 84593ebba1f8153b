/*
 * Issues unique image identities from a process-wide atomic counter starting at 1.
 */
#include "manual_edit/develop_backend.h"

#include <atomic>

namespace lumvane::manual_edit {

ImageIdentity next_image_identity() {
  static std::atomic<ImageIdentity> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace lumvane::manual_edit

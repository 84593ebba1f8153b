#include "thumbnails/idle_hq_upgrade.h"

#include <atomic>
#include <cstdlib>
#include <string>


namespace lumvane::thumbnails {

namespace {
// One process-wide flag, read and written with relaxed ordering.
std::atomic<bool> g_idle_hq_upgrade{false};
}

bool idle_hq_upgrade() { return g_idle_hq_upgrade.load(std::memory_order_relaxed); }

void set_idle_hq_upgrade(bool enabled) { g_idle_hq_upgrade.store(enabled, std::memory_order_relaxed); }

// Can only turn the flag on, never off.
void init_idle_hq_upgrade_from_env() {
  const char* raw = std::getenv("LUMVANE_IDLE_HQ_UPGRADE");
  if (!raw) return;
  std::string v(raw);
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "TRUE" lowercases to "true" and turns it on; "0" or "yes" leaves it unchanged.
  if (v == "1" || v == "true") set_idle_hq_upgrade(true);
}


}  // namespace lumvane::thumbnails

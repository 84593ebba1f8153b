// The idle high-quality upgrade switch of the thumbnail workers: one
// process-wide flag, read and written without a lock.
#pragma once

namespace lumvane::thumbnails {

bool idle_hq_upgrade();
void set_idle_hq_upgrade(bool enabled);

// LUMVANE_IDLE_HQ_UPGRADE: "1" or "true" (any case) turns the switch on;
// anything else leaves it as it is.
void init_idle_hq_upgrade_from_env();

}  // namespace lumvane::thumbnails

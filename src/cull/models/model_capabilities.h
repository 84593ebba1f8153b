// What a loaded model can do, as every model wrapper reports it.
#pragma once

namespace lumvane::models {

struct ModelCapabilities {
  bool detection = false;
  bool landmarks = false;
  bool embedding = false;
  bool eye_state = false;
  bool attributes = false;
  bool embed = false;
};

}  // namespace lumvane::models

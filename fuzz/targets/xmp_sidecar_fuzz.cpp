// An existing XMP sidecar's text under the writer's edits: the first byte
// picks which fields the patch sets, so every edit meets hostile markup.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cull/xmp/sidecar_patch.h"
#include "cull/xmp/xmp_text_edit.h"

namespace cull = lumvane::cull;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  cull::SidecarPatch patch = cull::outcome_to_sidecar_patch(pick % 6, pick & 1 ? "keep" : "reject");
  if (pick & 2) patch.title = "Title <&\"'>";
  if (pick & 4) patch.description = "A \"quoted\" description";
  if (pick & 8) patch.keywords = pick & 16 ? std::vector<std::string>{} : std::vector<std::string>{"a", "b&c"};
  if (pick & 32) patch.attributes["crs:Exposure2012"] = "+0.50";
  if (pick & 64) patch.elements["lumvane:Mask"] = "<lumvane:Mask>x</lumvane:Mask>";
  if (pick & 128) patch.extra_namespaces.emplace_back("ext", "urn:fuzz:ext/");
  (void)cull::apply_patch_to_text(text, patch);
  return 0;
}

/*
 * Tests turning the URIs of a drag-and-drop into local paths and packing those paths into the JSON
 * sent to the page.
 */
#include "shell/file_drop.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lumvane::shell {
namespace {

TEST(FileDrop, KeepsOnlyTheLocalFilesOfADropAsAbsolutePathsInOrder) {
  const std::vector<std::string> uris = {
      "file:///home/ana/Shoots/Sharma%20Wedding",
      "https://example.test/photo.jpg",
      "file://localhost/srv/photos/IMG_0001.JPG",
      "file://studio-nas/share/photos",
      "Sharma",
      "file:///home/ana/%C3%A9t%C3%A9",
  };
  // Remote hosts, other schemes and bare words are dropped; a localhost host is kept; escapes
  // decode to raw UTF-8 bytes.
  EXPECT_EQ(local_paths_from_uris(uris),
            (std::vector<std::string>{"/home/ana/Shoots/Sharma Wedding", "/srv/photos/IMG_0001.JPG",
                                      "/home/ana/\xC3\xA9t\xC3\xA9"}));
  EXPECT_TRUE(local_paths_from_uris({}).empty());
}

TEST(FileDrop, PayloadListsThePathsUnderPaths) {
  EXPECT_EQ(nlohmann::json::parse(file_drop_payload({"/a b/c", "/d"})),
            (nlohmann::json{{"paths", {"/a b/c", "/d"}}}));
}

}  // namespace
}  // namespace lumvane::shell

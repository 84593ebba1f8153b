// What a drop on the window hands the page: the local paths of the dropped
// items' URIs.
#pragma once

#include <string>
#include <vector>

namespace lumvane::shell {

// The absolute local paths named by `uris` ("file:" URIs), in order; URIs of
// other kinds, or that do not convert, are left out.
std::vector<std::string> local_paths_from_uris(const std::vector<std::string>& uris);

// The payload of the window's file-drop event: {"paths": [...]}.
std::string file_drop_payload(const std::vector<std::string>& paths);

}  // namespace lumvane::shell

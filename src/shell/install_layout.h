// Where an installed program lives: `cmake --install build --prefix P`
// writes P/lib/lumvane/<version>/ (the program and what it reads), a
// relative link P/lib/lumvane/current naming the version folder, and
// P/bin/lumvaneai, a link through `current`. An update adds a version
// folder and switches `current`; a restart runs `current`'s program.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace lumvane::shell {

inline constexpr const char* kProgramFileName = "lumvaneai";
inline constexpr const char* kCurrentLinkName = "current";

struct InstallLayout {
  std::filesystem::path versions_dir;  // P/lib/lumvane
  std::filesystem::path current_link;  // P/lib/lumvane/current
};

// The start of every refusal to update a copy that does not run from a layout.
inline constexpr const char* kCannotUpdateInPlaceText = "This copy of Lumvane AI cannot update itself in place.";

// The layout that the program at `program` (its resolved path) runs from:
// the program is <versions_dir>/<version>/lumvaneai and <versions_dir>/current
// is a symbolic link. Otherwise kCannotUpdateInPlaceText and the reason.
Result<InstallLayout> find_install_layout(const std::filesystem::path& program);

// True for a folder name that is a version ("0.2.5").
bool is_version_folder_name(const std::string& name);

// The running program's resolved path (/proc/self/exe).
Result<std::filesystem::path> running_program_path();

// What a restart of the program at `program` runs: its layout's
// current/lumvaneai, or the program itself outside a layout. Fails when
// that file is not an executable file.
Result<std::filesystem::path> restart_program_for(const std::filesystem::path& program);

}  // namespace lumvane::shell

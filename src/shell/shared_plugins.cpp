#include "shell/shared_plugins.h"

namespace lumvane::shell {

namespace {

// Unknown, the updater refuses to install: no layout is found for it.
std::filesystem::path program_path_or_empty() {
  auto program = running_program_path();
  return program ? *program : std::filesystem::path();
}

}  // namespace

SharedPlugins::SharedPlugins(const AppContext& context, std::filesystem::path app_data_dir,
                             std::vector<std::string> reserved_store_names, bool try_secret_service)
    : context_(context),
      stores_(std::move(app_data_dir), std::move(reserved_store_names)),
      tokens_(context.config.identifier, try_secret_service),
      updater_(context.config.updater, context.package.version, program_path_or_empty()) {}

}  // namespace lumvane::shell

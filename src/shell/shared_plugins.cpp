#include "shell/shared_plugins.h"

namespace lumvane::shell {

SharedPlugins::SharedPlugins(const AppContext& context, std::filesystem::path app_data_dir,
                             std::vector<std::string> reserved_store_names, bool try_secret_service)
    : context_(context),
      stores_(std::move(app_data_dir), std::move(reserved_store_names)),
      tokens_(context.config.identifier, try_secret_service) {}

}  // namespace lumvane::shell

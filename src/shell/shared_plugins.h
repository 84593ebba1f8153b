// The services behind the shell plug-in modules both hosts serve alike:
// application information ("app"), the key-value store ("store" and its
// "resources"), our own session token store ("session-tokens") and the
// self-update plug-in ("updater"). Their
// commands are rows of the application's command table; the opener, the
// crash-report bridge ("sentry") and the window module need no state here.
// The window host keeps the event module, which lives in its page.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shell/app_context.h"
#include "shell/kv_store_plugin.h"
#include "shell/session_token_store.h"
#include "shell/updater_plugin.h"

namespace lumvane::shell {

class SharedPlugins {
 public:
  // Store files live in `app_data_dir`; `reserved_store_names` are the
  // program's own files there.
  SharedPlugins(const AppContext& context, std::filesystem::path app_data_dir,
                std::vector<std::string> reserved_store_names, bool try_secret_service = true);

  const AppContext& context() const { return context_; }
  KeyValueStores& stores() { return stores_; }
  // Calls reach it one at a time, in call order (the rows run InOrder).
  SessionTokenStore& session_tokens() { return tokens_; }
  // Thread-safe.
  Updater& updater() { return updater_; }

 private:
  const AppContext context_;
  KeyValueStores stores_;
  SessionTokenStore tokens_;
  Updater updater_;
};

}  // namespace lumvane::shell

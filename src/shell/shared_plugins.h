// The shell plug-in modules both hosts serve alike: application information
// ("app"), the opener, the key-value store ("store"), resources, the
// crash-report bridge ("sentry") and our own session token store
// ("session-tokens"). A host keeps only the modules that need its window:
// events and the window buttons.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "shell/shell_host.h"
#include "shell/app_context.h"
#include "shell/kv_store_plugin.h"
#include "shell/permissions.h"
#include "shell/session_token_store.h"
#include "shell/task_runtime.h"
#include "shell/shell_host.h"

namespace lumvane::shell {

class SharedPlugins {
 public:
  // `host` and `runtime` outlive this object. Store files live in
  // `app_data_dir`; `reserved_store_names` are the program's own files there.
  SharedPlugins(const AppContext& context, ShellHost& host, TaskRuntime& runtime,
                std::filesystem::path app_data_dir, std::vector<std::string> reserved_store_names,
                bool try_secret_service = true);

  // Answers a granted plug-in call of a shared module and returns true;
  // returns false, without answering, for a module the host serves itself.
  // Session token calls are answered from a task, the others at once.
  bool run(const AccessDecision& call, const shell::Payload& payload, const Responder& responder);

 private:
  void run_session_tokens(const std::string& command, const nlohmann::json& args,
                          const Responder& responder);

  const AppContext context_;
  ShellHost& host_;
  TaskRuntime& runtime_;
  KeyValueStores stores_;
  SessionTokenStore tokens_;
  // Session token calls, one at a time in call order. Last member: its
  // thread ends, after running what is queued, before the store goes.
  WorkerPool token_calls_;
};

}  // namespace lumvane::shell

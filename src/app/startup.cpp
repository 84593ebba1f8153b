#include "app/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>

#include "agent/bridge_file.h"
#include "agent/helper_path.h"
#include "app/app_handle_cell.h"
#include "app/command_dispatch.h"
#include "app/debug_log_commands.h"
#include "base/crash_report.h"
#include "base/debug_log.h"
#include "app/crash_setup.h"
#include "shell/app_folders.h"
#include "shell/embedded_assets.h"
#include "shell/shared_plugins.h"
#include "shell/stdio_host.h"
#include "shell/task_runtime.h"
#include "shell/window_host.h"

namespace lumvane::app {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& text) {
  // The text may carry a path: one line, no terminal codes.
  std::fprintf(stderr, "%s\n", base::escape_log_line(text).c_str());
  base::report_fatal_error(text);
  std::exit(1);
}

struct ContextJob {
  std::optional<shell::AppContext> context;
};

void* build_context_thread(void* arg) {
  pthread_setname_np(pthread_self(), "app-context");
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = shell::build_app_context(shell::embedded_front_end());
  } catch (...) {
    job->context.reset();
  }
  return nullptr;
}

}  // namespace

shell::AppContext build_app_context_on_large_stack() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  ContextJob job;
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated application context failed during creation\n");
    std::exit(101);
  }
  return *job.context;
}

Result<std::unique_ptr<AppState>> setup_app(const shell::AppHandle& app,
                                            const fs::path& app_data_dir) {
  std::error_code ec;
  fs::create_directories(app_data_dir, ec);
  if (ec) return Error{ec.message()};
  auto state = create_app_state(app_data_dir, app);
  if (!state) return state.error();
  app.manage(state->get());
  fill_app_handle_cell(app);
  agent::remove_stale_bridge_file(app_data_dir);
  agent::mirror_agent_helper();
  return state;
}

namespace {

// The window shows why the program cannot start (a second start on one data
// folder is the common case); the text also goes to standard error.
std::unique_ptr<AppState> build_application(const shell::AppHandle& app, shell::ShellHost& host) {
  auto app_data_dir = shell::resolve_app_data_dir();
  if (!app_data_dir) {
    host.show_startup_error("app data dir: " + app_data_dir.message());
    fatal("error while building the application: app data dir: " + app_data_dir.message());
  }
  auto state = setup_app(app, *app_data_dir);
  if (!state) {
    host.show_startup_error(state.message());
    fatal("error while building the application: " + state.message());
  }
  return std::move(*state);
}

// Builds the application on `host`, runs its event loop until the host
// ends it, lets running tasks finish, then ends, in order, what can still log
// through the host before the host goes: the state's threads, then crash
// reporting's sender.
using EventLoop = std::function<int(const shell::CallHandler&, shell::SharedPlugins*)>;
int serve(const shell::AppContext& context, shell::ShellHost& host, const EventLoop& run_event_loop,
          std::unique_ptr<CrashReporting>& crash) {
  shell::TaskRuntime runtime;
  shell::AppHandle app(&host, &runtime);
  std::unique_ptr<AppState> state = build_application(app, host);
  shell::SharedPlugins plugins(context, app_data_dir(*state), {agent::kBridgeFileName});
  int status = run_event_loop(
      [&](std::string_view name, Payload payload, const shell::Responder& responder) {
        return dispatch_command(name, std::move(payload), responder, state.get(), app);
      },
      &plugins);
  // The agent's thread reaches the state and starts tasks: it stops first.
  // Then only this process's bridge file goes; another instance keeps its own.
  state->agent_server.stop_thread();
  agent::remove_own_bridge_file(app_data_dir(*state));
  runtime.wait_idle();
  state.reset();
  crash.reset();
  return status;
}

// How a host's run ended: the exit status, and the program to run in the
// process's place when a restart was asked for.
struct ShellEnd {
  int status = 0;
  std::optional<fs::path> restart_program;
};

// Ends at end of input, or at a restart request.
ShellEnd run_stdio_shell(const shell::AppContext& context, std::unique_ptr<CrashReporting>& crash) {
  ShellEnd end;
  {
    shell::StdioHost host;
    end.status = serve(
        context, host,
        [&](const shell::CallHandler& handle, shell::SharedPlugins* plugins) {
          return host.run_event_loop(STDIN_FILENO, handle, plugins);
        },
        crash);
    end.restart_program = host.restart_program();
  }  // the host writes out every line still queued
  return end;
}

// Ends when the window closes; answers still running then have nowhere to go.
ShellEnd run_window_shell(const shell::AppContext& context, std::unique_ptr<CrashReporting>& crash) {
  auto host = shell::WindowHost::create(context);
  if (!host) fatal("error while building the application: " + host.message());
  ShellEnd end;
  end.status = serve(
      context, **host,
      [&](const shell::CallHandler& handle, shell::SharedPlugins* plugins) {
        return (*host)->run_event_loop(handle, plugins);
      },
      crash);
  end.restart_program = (*host)->restart_program();
  host->reset();
  return end;
}

}  // namespace

int run(const shell::LaunchRecord& launch) {
  install_debug_log_sink();
  auto crash_reporting = start_crash_reporting();
  shell::AppContext context = build_app_context_on_large_stack();

  const char* shell_name = std::getenv("LUMVANE_SHELL");
  const ShellEnd end = shell_name && std::string_view(shell_name) == "stdio"
                           ? run_stdio_shell(context, crash_reporting)
                           : run_window_shell(context, crash_reporting);
  if (!end.restart_program) return end.status;
  // Everything has shut down; only a failed exec comes back.
  const Error failed = shell::exec_program(*end.restart_program, launch);
  std::fprintf(stderr, "%s\n", failed.message.c_str());
  return 1;
}

}  // namespace lumvane::app

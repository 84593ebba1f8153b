// Name matching and argument reading of the command dispatcher.
#include <benchmark/benchmark.h>

#include "app/command_dispatch.h"

namespace lumvane::app {
namespace {

// The index is built once, outside the loop. The five names are cycled, including a capitalised
// one and one that is not registered, so misses are timed too.
void BM_FindCommandName(benchmark::State& state) {
  const CommandIndex index(command_table());
  const std::string_view names[] = {"get_debug_logs", "auth_restore_session", "Auth_me",
                                    "models_bootstrap_status", "no_such_command_here"};
  std::size_t i = 0;
  for (auto _ : state) {
    // DoNotOptimize keeps the unused lookup result from being optimised away.
    benchmark::DoNotOptimize(index.find(names[i++ % 5]));
  }
}
BENCHMARK(BM_FindCommandName);

// Times a whole dispatch with a fresh payload each iteration, a responder that drops the answer,
// and a null app state.
void BM_DispatchEventLoopCommand(benchmark::State& state) {
  shell::TaskRuntime runtime(1, 1);
  shell::AppHandle app(nullptr, &runtime);
  for (auto _ : state) {
    Payload payload;
    payload.value = {{"enabled", false}};
    benchmark::DoNotOptimize(dispatch_command("set_idle_hq_upgrade_cmd", std::move(payload),
                                              shell::Responder([](shell::CallAnswer) {}), nullptr, app));
  }
}
BENCHMARK(BM_DispatchEventLoopCommand);

}  // namespace
}  // namespace lumvane::app

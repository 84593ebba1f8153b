// One stdio call line as the front-end sends it: the JSON reader with its
// duplicate-key and depth rules, the id, the command name and a base64 bytes
// field, through the host's own event loop.
#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "shell/stdio_host.h"

using lumvane::shell::Payload;
using lumvane::shell::Responder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One host for the run: its writer thread frees answered lines a moment
  // later, so run_fuzz.sh turns libFuzzer's per-input leak check off here.
  static lumvane::shell::StdioHost host(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  host.run_event_loop(in, [](std::string_view name, Payload payload, const Responder& responder) {
    if (name != "echo") return false;
    // What the dispatcher does with an argument: the duplicates inside it,
    // then the typed readers.
    std::vector<std::string> arg = payload.value_path;
    arg.emplace_back("a");
    for (const lumvane::base::DuplicateKey& d : payload.duplicate_keys) {
      if (d.object_is_at(arg)) (void)d.object_pointer();
    }
    if (payload.is_bytes) return responder.resolve_bytes(std::move(payload.bytes)), true;
    try {
      if (payload.value.is_object()) {
        lumvane::base::RecordFields fields(payload.value, "args", {"a", "b", "c"});
        (void)lumvane::base::read_i64(fields.required("a"));
        (void)fields.optional_text("b");
        (void)fields.optional("c");
      }
    } catch (const lumvane::base::JsonReadError&) {
    }
    responder.resolve(payload.value);
    return true;
  });
  return 0;
}

// Reads the application-command calls out of a front-end api/ module: each
// `invoke<T>("name")` or `invoke<T>("name", { key, key: value, ... })`. It is
// no TypeScript parser: it knows comments, quoted and template literals and
// bracket nesting, and refuses any call of another shape, so a call it cannot
// read fails the contract instead of slipping past it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lumvane::testing {

struct InvokeCall {
  int line = 0;
  std::string name;
  // The argument object's own keys, in source order; nested objects are values.
  std::vector<std::string> keys;
};

// Every call in `source`, or the first one it cannot read as "line N: why".
// Member calls (`ipc.invoke(...)`) and other names (`invokePlugin`) are not
// application-command calls. The native client itself, which defines
// `invoke`, is not a module to scan.
Result<std::vector<InvokeCall>> scan_invoke_calls(std::string_view source);

}  // namespace lumvane::testing

// credwrap: seals the sign-in client settings of an env file for the program's build.
#include <cstdlib>
#include <iostream>

#include "credwrap_driver.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> key;
  if (const char* v = std::getenv("LUMVANE_SECRETS_WRAP_KEY")) key = v;
  int code = lumvane::credwrap::credwrap_main(args, key, std::cout, std::cerr);
  std::cout.flush();
  return code;
}

#include "shell/app_context.h"

namespace lumvane::shell {

AppContext build_app_context() {
  return AppContext{"lumvaneai", LUMVANE_VERSION, LUMVANE_IDENTIFIER};
}

}  // namespace lumvane::shell

#include "db/album_process_log.h"

namespace lumvane::db {

void mirror_debug_line_to_album_log(const std::string& /*line*/) {}

}  // namespace lumvane::db

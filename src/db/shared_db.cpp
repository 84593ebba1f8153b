#include "db/shared_db.h"

namespace lumvane::db {

SharedDb::SharedDb(Connection conn) : shared_(std::make_shared<Shared>(std::move(conn))) {}

}  // namespace lumvane::db

// Argon2id password hashes in PHC string form.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace lumvane::auth {

// A PHC string ($argon2id$v=19$m=19456,t=2,p=1$salt$hash) with a fresh
// 16-byte salt, or "Password hash failed: ...". Slow by design: call it
// outside every lock.
Result<std::string> hash_password(std::string_view password);

// True when the password matches; "Invalid password hash: ..." when the
// stored text is not a PHC string. Hashes made with other Argon2 parameters
// keep verifying.
Result<bool> verify_password(std::string_view password, std::string_view phc);

}  // namespace lumvane::auth

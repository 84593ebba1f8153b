// The key and name the envelope seeds are sealed with (a fuzzing key only).
#pragma once

#include "crypto/aes_gcm_stream.h"

namespace lumvane::fuzz {

inline constexpr crypto::WrapKey kEnvelopeKey = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
inline constexpr const char* kEnvelopeName = "auth.env";

}  // namespace lumvane::fuzz

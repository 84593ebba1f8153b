// user_db_body<&fn>: the command body of a subsystem function that takes the
// catalogue and the signed-in user's id first, fn(db, user_id, args...). Its
// row reads args... as for any body, and the dispatcher checks the sign-in:
//
//   row<user_db_body<&cull::get_cull_run>>("get_cull_run", RunMode::EventLoop, "cullRunId"),
#pragma once

#include <cstdint>

#include "app/app_state.h"
#include "app/command_dispatch.h"
#include "db/shared_db.h"

namespace lumvane::app {

template <auto Fn>
struct UserDbBody;

template <class R, class... P, R (*Fn)(const db::SharedDb&, std::int64_t, P...)>
struct UserDbBody<Fn> {
  static CommandReply call(AppState& state, const SignedInUser& user, P... args) {
    return Fn(state.db, user.id, args...);
  }
};

template <auto Fn>
inline constexpr auto user_db_body = &UserDbBody<Fn>::call;

}  // namespace lumvane::app

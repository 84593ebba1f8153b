/*
 * Adapts the cull result commands for the dispatcher. Every command first requires a signed-in
 * user, then passes the catalogue, the user's id and one argument to src/cull/. The list commands
 * take the "cullRunId" integer. The update commands read a typed record from "request" and forward
 * it through with_request.
 */
#include "app/cull_result_commands.h"

#include "app/app_state.h"
#include "app/command_dispatch.h"
#include "auth/session.h"
#include "cull/results/cull_result_commands.h"

namespace lumvane::app {

namespace {

// Runs `op(db, user)` for the signed-in user.
template <class Op>
CommandReply for_user(const CommandArgs& args, Op op) {
  // An unauthenticated call returns the auth error before the catalogue is touched.
  auto user = auth::require_auth(args.state().sign_in);
  if (!user) return user.error();
  return op(args.state().db, user->id);
}

template <class Request, class Op>
CommandReply with_request(const CommandArgs& args, Op op) {
  // Op must accept (db, user id, Request); the cull functions passed by pointer below fit that
  // signature.
  return for_user(args, [&](const db::SharedDb& db, std::int64_t user) {
    return op(db, user, args.record<Request>("request"));
  });
}

}  // namespace

CommandReply list_cull_results_command(const CommandArgs& args) {
  return for_user(args, [&](const db::SharedDb& db, std::int64_t user) {
    return cull::list_cull_results(db, user, args.i64("cullRunId"));
  });
}

CommandReply list_cull_scene_groups_command(const CommandArgs& args) {
  return for_user(args, [&](const db::SharedDb& db, std::int64_t user) {
    return cull::list_cull_scene_groups(db, user, args.i64("cullRunId"));
  });
}

CommandReply list_cull_duplicate_pairs_command(const CommandArgs& args) {
  return for_user(args, [&](const db::SharedDb& db, std::int64_t user) {
    return cull::list_cull_duplicate_pairs(db, user, args.i64("cullRunId"));
  });
}

CommandReply list_cull_duplicate_photos_command(const CommandArgs& args) {
  return for_user(args, [&](const db::SharedDb& db, std::int64_t user) {
    return cull::list_cull_duplicate_photos(db, user, args.i64("cullRunId"));
  });
}

CommandReply get_cull_run_debug_summary_command(const CommandArgs& args) {
  return for_user(args, [&](const db::SharedDb& db, std::int64_t user) {
    return cull::get_cull_run_debug_summary(db, user, args.i64("cullRunId"));
  });
}

CommandReply update_photo_cull_rating_command(const CommandArgs& args) {
  // The "request" record is read as UpdatePhotoCullRatingRequest inside the signed-in check, so a
  // sign-in failure is reported before any argument error.
  return with_request<cull::UpdatePhotoCullRatingRequest>(args, &cull::update_photo_cull_rating);
}

CommandReply update_photo_cull_flag_command(const CommandArgs& args) {
  return with_request<cull::UpdatePhotoCullFlagRequest>(args, &cull::update_photo_cull_flag);
}

CommandReply update_photo_cull_color_command(const CommandArgs& args) {
  return with_request<cull::UpdatePhotoCullColorRequest>(args, &cull::update_photo_cull_color);
}

CommandReply apply_photo_xmp_patch_command(const CommandArgs& args) {
  return with_request<cull::ApplyPhotoXmpPatchRequest>(args, &cull::apply_photo_xmp_patch);
}

}  // namespace lumvane::app

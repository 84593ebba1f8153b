// Adapters of the cull result commands: the signed-in user and the catalogue,
// handed to src/cull/.
#pragma once

namespace lumvane::app {

class CommandArgs;
class CommandReply;

CommandReply list_cull_results_command(const CommandArgs& args);
CommandReply list_cull_scene_groups_command(const CommandArgs& args);
CommandReply list_cull_duplicate_pairs_command(const CommandArgs& args);
CommandReply list_cull_duplicate_photos_command(const CommandArgs& args);
CommandReply get_cull_run_debug_summary_command(const CommandArgs& args);
CommandReply update_photo_cull_rating_command(const CommandArgs& args);
CommandReply update_photo_cull_flag_command(const CommandArgs& args);
CommandReply update_photo_cull_color_command(const CommandArgs& args);
CommandReply apply_photo_xmp_patch_command(const CommandArgs& args);

}  // namespace lumvane::app

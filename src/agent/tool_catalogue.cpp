/*
 * Keeps the fixed table of tools the agent server advertises, each with a name, guidance for
 * assistants and a JSON Schema text, and turns such a table into the array a tool listing carries.
 * agent_tool_catalogue hands out the static table itself. build_tool_list parses each schema text
 * at call time, so the table stays plain text and a schema that does not parse still yields an
 * entry. Nothing here checks a call's arguments against these schemas.
 */
#include "agent/tool_catalogue.h"

namespace lumvane::agent {

namespace {

// The descriptions tell assistants the server's rules: which tools need
// "confirmed":true, and which first hand back questions for the user.
constexpr AgentToolDescriptor kCatalogue[] = {
    {"get_app_status",
     "Report whether Lumvane is running, whether a user is signed in, and whether culling models are ready. Does not return email or tokens.",
     R"({"type":"object","additionalProperties":false,"properties":{}})"},
    {"list_albums",
     "List albums owned by the signed-in user. Returns {albums}.",
     R"({"type":"object","additionalProperties":false,"properties":{}})"},
    {"get_album_details",
     "Load one album by albumId.",
     R"({"type":"object","additionalProperties":false,"required":["albumId"],"properties":{"albumId":{"type":"integer"}}})"},
    {"create_album",
     "Import a folder as a new album. Call once without choicesConfirmed. Ask the user the returned questions: album name, folder path, photography type, subfolders, and previews. Do not invent those answers. Call again with their answers, choicesConfirmed:true, and confirmed:true.",
     R"({"type":"object","additionalProperties":false,"properties":{"name":{"type":"string"},"rootPath":{"type":"string"},"photographyType":{"type":"string"},"includeSubfolders":{"type":"boolean"},"generatePreviews":{"type":"boolean"},"confirmed":{"type":"boolean"},"choicesConfirmed":{"type":"boolean"}}})"},
    {"delete_albums",
     "Delete albums from the library. Does not delete the original files. Requires confirmed:true.",
     R"({"type":"object","additionalProperties":false,"required":["albumIds","confirmed"],"properties":{"albumIds":{"type":"array","items":{"type":"integer"}},"confirmed":{"type":"boolean"}}})"},
    {"list_photos",
     "List photos in an album. Default limit 100, maximum 500.",
     R"({"type":"object","additionalProperties":false,"required":["albumId"],"properties":{"albumId":{"type":"integer"},"limit":{"type":"integer"},"offset":{"type":"integer"},"status":{"type":"string"}}})"},
    {"get_culling_results",
     "Return culling scores for a completed run. counts.closedEyes is the Closed Eyes number in the app. A photo can be labeled selected or review and still have closed eyes. An unfinished run returns run_not_completed.",
     R"({"type":"object","additionalProperties":false,"required":["albumId"],"properties":{"albumId":{"type":"integer"},"cullRunId":{"type":"integer"}}})"},
    {"query_cull_results",
     "Filter a completed cull. label closed_eyes uses the same Closed Eyes filter as the app, which is hasClosedEyes, not the selected/review label. counts.closedEyes is the sidebar total. count is the number of matches, not a page size. Returns at most 500 rows.",
     R"({"type":"object","additionalProperties":false,"required":["albumId"],"properties":{"albumId":{"type":"integer"},"cullRunId":{"type":"integer"},"label":{"type":"string"},"color":{"type":"string"},"flag":{"type":"string"},"minRating":{"type":"integer"},"maxRating":{"type":"integer"},"limit":{"type":"integer"},"offset":{"type":"integer"}}})"},
    {"get_job_status",
     "Read an import or cull job. Pass jobId, or albumId with jobType import or cull.",
     R"({"type":"object","additionalProperties":false,"required":["jobType"],"properties":{"jobType":{"type":"string","enum":["import","cull"]},"jobId":{"type":"integer"},"albumId":{"type":"integer"}}})"},
    {"start_cull",
     "Start culling an album that has finished importing. Call once without choicesConfirmed and ask the user the returned questions: grouping threshold, exposure analysis, exposure sensitivity, neural gaze, and XMP overwrite. Faces, closed eyes, duplicates, and objects stay on. Then call again with their answers, choicesConfirmed:true, and confirmed:true.",
     R"({"type":"object","additionalProperties":false,"required":["albumId"],"properties":{"albumId":{"type":"integer"},"groupingThreshold":{"type":"string","enum":["low","balanced","aggressive"]},"enableExposureAnalysis":{"type":"boolean"},"exposureSensitivity":{"type":"string","enum":["low","balanced","aggressive"]},"enableNeuralGaze":{"type":"boolean"},"overwriteXmp":{"type":"boolean"},"confirmed":{"type":"boolean"},"choicesConfirmed":{"type":"boolean"}}})"},
    {"cancel_cull",
     "Cancel a running cull job. Requires confirmed:true.",
     R"({"type":"object","additionalProperties":false,"required":["jobId","confirmed"],"properties":{"jobId":{"type":"integer"},"confirmed":{"type":"boolean"}}})"},
    {"set_photo_rating",
     "Set a photo rating from 0 to 5 on a cull run. Also updates the label and color the same way the rating control does. Requires confirmed:true.",
     R"({"type":"object","additionalProperties":false,"required":["photoId","cullRunId","rating","confirmed"],"properties":{"photoId":{"type":"integer"},"cullRunId":{"type":"integer"},"rating":{"type":"integer"},"confirmed":{"type":"boolean"}}})"},
    {"set_photo_flag",
     "Set a photo flag to picked, rejected, or null to clear it. Requires confirmed:true.",
     R"({"type":"object","additionalProperties":false,"required":["photoId","cullRunId","confirmed"],"properties":{"photoId":{"type":"integer"},"cullRunId":{"type":"integer"},"flag":{"type":["string","null"]},"confirmed":{"type":"boolean"}}})"},
    {"set_photo_color",
     "Set a color label: selected, review, rejected, closed_eyes, low_exposure, or high_exposure. Requires confirmed:true.",
     R"({"type":"object","additionalProperties":false,"required":["photoId","cullRunId","label","confirmed"],"properties":{"photoId":{"type":"integer"},"cullRunId":{"type":"integer"},"label":{"type":"string"},"confirmed":{"type":"boolean"}}})"},
    {"apply_photo_xmp",
     "Write rating, title, description, or keywords into the photo XMP sidecar. Requires confirmed:true.",
     R"({"type":"object","additionalProperties":false,"required":["photoId","confirmed"],"properties":{"photoId":{"type":"integer"},"rating":{"type":"integer"},"outcome":{"type":"string"},"title":{"type":"string"},"description":{"type":"string"},"keywords":{"type":"array","items":{"type":"string"}},"confirmed":{"type":"boolean"}}})"},
    {"list_duplicate_photos",
     "List photo ids marked as duplicates for a cull run.",
     R"({"type":"object","additionalProperties":false,"required":["cullRunId"],"properties":{"cullRunId":{"type":"integer"}}})"},
    {"list_duplicate_pairs",
     "List duplicate pairs for a cull run.",
     R"({"type":"object","additionalProperties":false,"required":["cullRunId"],"properties":{"cullRunId":{"type":"integer"}}})"},
    {"list_scene_groups",
     "List scene groups for a cull run.",
     R"({"type":"object","additionalProperties":false,"required":["cullRunId"],"properties":{"cullRunId":{"type":"integer"}}})"},
    {"list_photo_faces",
     "List face measurements for one photo. Does not return face images.",
     R"({"type":"object","additionalProperties":false,"required":["photoId"],"properties":{"photoId":{"type":"integer"}}})"},
    {"list_face_persons",
     "List people clusters for an album.",
     R"({"type":"object","additionalProperties":false,"required":["albumId"],"properties":{"albumId":{"type":"integer"}}})"},
    {"list_face_person_photos",
     "List photos for one person in an album.",
     R"({"type":"object","additionalProperties":false,"required":["albumId","personId"],"properties":{"albumId":{"type":"integer"},"personId":{"type":"string"}}})"},
    {"merge_face_persons",
     "Merge person clusters into one person. Requires confirmed:true.",
     R"({"type":"object","additionalProperties":false,"required":["albumId","targetPersonId","sourcePersonIds","confirmed"],"properties":{"albumId":{"type":"integer"},"targetPersonId":{"type":"string"},"sourcePersonIds":{"type":"array","items":{"type":"string"}},"confirmed":{"type":"boolean"}}})"},
    {"get_keyfaces_job",
     "Read the key-faces job for an album.",
     R"({"type":"object","additionalProperties":false,"required":["albumId"],"properties":{"albumId":{"type":"integer"}}})"},
    {"models_status",
     "Read whether the culling models are downloaded and ready.",
     R"({"type":"object","additionalProperties":false,"properties":{}})"},
    {"retry_models",
     "Retry downloading culling models. Requires confirmed:true.",
     R"({"type":"object","additionalProperties":false,"required":["confirmed"],"properties":{"confirmed":{"type":"boolean"}}})"},
    {"export_photos",
     "Export photos to a folder. Call once without choicesConfirmed and ask which photos, which folder, and which format: jpg-small (long edge 2048), jpg-large, png, tif, or original. Then call again with their answers, choicesConfirmed:true, and confirmed:true. Does not overwrite an existing file; it adds _1, _2.",
     R"({"type":"object","additionalProperties":false,"properties":{"albumId":{"type":"integer"},"photoPaths":{"type":"array","items":{"type":"string"}},"destinationDir":{"type":"string"},"preset":{"type":"string"},"settings":{"type":"object"},"confirmed":{"type":"boolean"},"choicesConfirmed":{"type":"boolean"}}})"},
    {"detect_lightroom",
     "Detect a Lightroom Classic install. Pass configuredPath when the user set one.",
     R"({"type":"object","additionalProperties":false,"properties":{"configuredPath":{"type":["string","null"]}}})"},
    {"export_to_lightroom",
     "Send photos to Lightroom Classic. Call once without choicesConfirmed and ask which photos to send. Then call again with their answers, choicesConfirmed:true, and confirmed:true.",
     R"({"type":"object","additionalProperties":false,"properties":{"albumId":{"type":"integer"},"photoPaths":{"type":"array","items":{"type":"string"}},"executablePath":{"type":["string","null"]},"confirmed":{"type":"boolean"},"choicesConfirmed":{"type":"boolean"}}})"},
    {"open_edit_session",
     "Open a manual edit session for one photo. One session per photo path. Requires confirmed:true.",
     R"({"type":"object","additionalProperties":false,"required":["albumId","photoId","filePath","confirmed"],"properties":{"albumId":{"type":"integer"},"photoId":{"type":"integer"},"filePath":{"type":"string"},"confirmed":{"type":"boolean"}}})"},
    {"set_edit_adjustments",
     "Change adjustments on an open edit session. Call once without choicesConfirmed and ask what the user wants changed. Do not invent a value. Then call again with their answers, choicesConfirmed:true, and confirmed:true.",
     R"({"type":"object","additionalProperties":false,"properties":{"sessionId":{"type":"string"},"adjustments":{"type":"object"},"interactive":{"type":"boolean"},"confirmed":{"type":"boolean"},"choicesConfirmed":{"type":"boolean"}}})"},
    {"save_edit_session",
     "Save the open edit session to the sidecar. Requires confirmed:true.",
     R"({"type":"object","additionalProperties":false,"required":["sessionId","confirmed"],"properties":{"sessionId":{"type":"string"},"confirmed":{"type":"boolean"}}})"},
    {"export_edit_session",
     "Export the open edit session. Requires confirmed:true.",
     R"({"type":"object","additionalProperties":false,"required":["sessionId","settings","confirmed"],"properties":{"sessionId":{"type":"string"},"settings":{"type":"object"},"destinationDir":{"type":"string"},"confirmed":{"type":"boolean"}}})"},
    {"close_edit_session",
     "Close an edit session. Requires confirmed:true.",
     R"({"type":"object","additionalProperties":false,"required":["sessionId","confirmed"],"properties":{"sessionId":{"type":"string"},"confirmed":{"type":"boolean"}}})"},
    {"discard_edit_masks",
     "Remove Lumvane masks from a photo sidecar. Requires confirmed:true.",
     R"({"type":"object","additionalProperties":false,"required":["sourcePath","confirmed"],"properties":{"sourcePath":{"type":"string"},"confirmed":{"type":"boolean"}}})"},
    {"get_edit_mask_frame",
     "Return the width and height of the image an open edit session's masks use.",
     R"({"type":"object","additionalProperties":false,"required":["sessionId"],"properties":{"sessionId":{"type":"string"}}})"},
    {"sample_edit_mask_color",
     "Sample an OkLab color from an open edit session. x and y are 0 to 1.",
     R"({"type":"object","additionalProperties":false,"required":["sessionId","x","y"],"properties":{"sessionId":{"type":"string"},"x":{"type":"number"},"y":{"type":"number"}}})"},
    {"detect_edit_mask",
     "Detect a subject or background mask on an open edit session. kind is subject or background. Requires confirmed:true.",
     R"({"type":"object","additionalProperties":false,"required":["sessionId","kind","confirmed"],"properties":{"sessionId":{"type":"string"},"kind":{"type":"string","enum":["subject","background"]},"confirmed":{"type":"boolean"}}})"},
};

}  // namespace

// The table is constexpr with static storage, so the span stays valid for the whole run and its
// length follows the array bound; an entry added to kCatalogue appears in the listing, in the
// order written, without any other change.
std::span<const AgentToolDescriptor> agent_tool_catalogue() { return kCatalogue; }

// The span need not be the whole table; entries are handled one at a time with no check for
// repeated names, so a name given twice is listed twice.
nlohmann::json build_tool_list(std::span<const AgentToolDescriptor> descriptors) {
  nlohmann::json tools = nlohmann::json::array();
  // get_ref needs the value to already be an array, which the previous line ensures; reserving the
  // final count spares reallocations while pushing.
  tools.get_ref<nlohmann::json::array_t&>().reserve(descriptors.size());
  for (const AgentToolDescriptor& d : descriptors) {
    // Passing no callback and false for exceptions makes nlohmann::json return a discarded value
    // on malformed text instead of throwing, so one bad schema never breaks the whole listing.
    nlohmann::json schema = nlohmann::json::parse(d.input_schema, nullptr, false);
    // The fallback keeps the tool listed with the loosest object schema rather than dropping it,
    // so its name and description still reach clients.
    if (schema.is_discarded()) schema = {{"type", "object"}};
    // The braced list of key and value pairs becomes a JSON object. nlohmann::json stores object
    // members sorted by key, so each entry serialises as description, inputSchema, name, whatever
    // order they are written in here. std::move hands the parsed schema over without a copy.
    tools.push_back({{"description", d.description}, {"inputSchema", std::move(schema)}, {"name", d.name}});
  }
  // An empty span gives an empty array, not null.
  return tools;
}

}  // namespace lumvane::agent

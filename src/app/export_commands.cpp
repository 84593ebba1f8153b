/*
 * Supplies the export layer with the edits saved for each photo and the services an export command
 * uses. A saved edit comes from the photo's edit record when that file exists. Otherwise it comes
 * from the adjustments attribute in the photo's sidecar, unescaped and parsed as JSON. It also
 * rejects keys repeated inside a request's nested export settings, which the dispatcher does not
 * look at.
 */
#include "app/export_commands.h"

#include <system_error>

#include "app/app_state.h"
#include "auth/session.h"
#include "base/file_io.h"
#include "base/json_reader.h"
#include "cull/xmp/sidecar_paths.h"
#include "cull/xmp/sidecar_writer.h"
#include "export/export_command.h"
#include "manual_edit/develop_settings.h"
#include "manual_edit/edit_record.h"
#include "manual_edit/export_render.h"

namespace lumvane::app {
namespace {

namespace fs = std::filesystem;

// Includes the opening quote, so the value starts right after the match.
constexpr std::string_view kAdjustmentsAttribute = "lumvane:Adjustments=\"";

// The five XML entities back into their characters, each sequence once.
std::string xml_unescape(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
  std::string out;
  out.reserve(text.size());
  // Scanning resumes after each replaced entity, so "&amp;lt;" becomes "&lt;" and not "<".
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (text.substr(i, entity.size()) == entity) {
          out.push_back(c);
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    // An '&' that starts none of the five entities is copied unchanged.
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

// The settings the program embedded in the photo's sidecar, when they read as JSON.
std::optional<nlohmann::json> embedded_adjustments(const fs::path& photo) {
  const std::optional<fs::path> sidecar = cull::find_existing_sidecar(photo);
  if (!sidecar) return std::nullopt;
  // A regular file within the sidecar cap only: a FIFO must not stall the export.
  auto text = base::read_regular_file(*sidecar, cull::kMaxSidecarBytes);
  if (!text) return std::nullopt;
  // Only the first occurrence of the attribute is read.
  const std::size_t at = text->find(kAdjustmentsAttribute);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t begin = at + kAdjustmentsAttribute.size();
  // A double-quoted XML attribute value holds no raw '"', so the next quote ends the value.
  const std::size_t end = text->find('"', begin);
  if (end == std::string::npos) return std::nullopt;
  try {
    // Repeated keys are recorded and then discarded.
    std::vector<base::DuplicateKey> repeated;
    return base::parse_json_noting_duplicates(xml_unescape(std::string_view(*text).substr(begin, end - begin)),
                                              repeated);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool is_edit_record_file(const fs::path& photo) {
  std::error_code ec;
  return fs::is_regular_file(manual_edit::edit_record_path(photo), ec);
}

}  // namespace

std::optional<Error> duplicate_in_export_settings(const shell::Payload& payload, std::string_view command,
                                                  std::initializer_list<const char*> settings_tokens) {
  for (const char* token : settings_tokens) {
    // The path is the payload's value_path followed by "request" and the token; with an empty
    // value_path and "settings", that is ["request", "settings"].
    std::vector<std::string> at = payload.value_path;
    at.emplace_back("request");
    at.emplace_back(token);
    for (const base::DuplicateKey& d : payload.duplicate_keys) {
      // Only the first repeated key found is reported, tokens checked in the order given.
      if (d.object_is_at(at)) {
        return Error{"invalid args `request` for command `" + std::string(command) + "`: duplicate field `" + d.key +
                     "`"};
      }
    }
  }
  return std::nullopt;
}

std::optional<manual_edit::DevelopAdjustments> read_saved_edit(const fs::path& photo) {
  // An edit record file wins over the sidecar. Only the embedded JSON is merged over the defaults
  // here.
  if (is_edit_record_file(photo)) return manual_edit::read_rrdata_sidecar(manual_edit::edit_record_path(photo));
  if (auto embedded = embedded_adjustments(photo)) return manual_edit::merge_adjustments_over_defaults(*embedded);
  return std::nullopt;
}

Result<exporting::RenderedEdit> to_rendered_edit(Result<manual_edit::ExportRender> rendered) {
  if (!rendered) return rendered.error();
  // cpu_fallback decides the label: true gives "cpu", false gives "gpu".
  return exporting::RenderedEdit{std::move(rendered->image), rendered->cpu_fallback ? "cpu" : "gpu"};
}

exporting::SavedEdits saved_edits_for_export() {
  exporting::SavedEdits edits;
  edits.find = [](const fs::path& photo) -> Result<std::optional<nlohmann::json>> { return read_saved_edit(photo); };
  // Each started renderer makes one slot and keeps it in its lambda, so it does not share the slot
  // used by edit sessions.
  edits.start_renderer = [] {
    // The batch's own slot, apart from the edit sessions' one.
    return exporting::EditRenderer(
        [slot = manual_edit::make_gpu_slot()](const nlohmann::json& settings, thumbnails::RgbImage image) {
          return to_rendered_edit(manual_edit::render_edit_for_export(*slot, settings, image, false));
        });
  };
  return edits;
}

exporting::ExportCommandServices export_services(const shell::AppHandle& app, AppState& state) {
  exporting::ExportCommandServices services;
  services.db = &state.db;
  // Sign-in is checked each time the service is called, not when it is built. state is captured by
  // reference, so it must outlive the services.
  services.signed_in_user = [&state]() -> Result<std::int64_t> {
    auto user = auth::require_auth(state.sign_in);
    if (!user) return user.error();
    return user->id;
  };
  services.events = app_event_sink(app);
  services.edits = saved_edits_for_export();
  return services;
}

std::optional<Error> duplicate_settings_error(const shell::Payload& payload, std::string_view command) {
  // "2" is the array form's third value.
  return duplicate_in_export_settings(payload, command, {"settings", "2"});
}

CommandReply export_photos_command(const shell::AppHandle& app, AppState& state, const shell::Payload& payload,
                                   const exporting::ExportPhotosRequest& request) {
  if (auto dup = duplicate_settings_error(payload, "export_photos")) return *dup;
  return exporting::export_photos(export_services(app, state), request);
}

}  // namespace lumvane::app

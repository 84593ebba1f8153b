#include "app/export_commands.h"

#include <system_error>

#include "app/app_state.h"
#include "auth/session.h"
#include "base/file_io.h"
#include "cull/xmp/sidecar_paths.h"
#include "cull/xmp/sidecar_writer.h"
#include "export/export_command.h"
#include "manual_edit/edit_record.h"

namespace lumvane::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAdjustmentsAttribute = "lumvane:Adjustments=\"";

// The five XML entities back into their characters, each sequence once.
std::string xml_unescape(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
  std::string out;
  out.reserve(text.size());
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
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

bool sidecar_holds_adjustments(const fs::path& photo) {
  const std::optional<fs::path> sidecar = cull::find_existing_sidecar(photo);
  if (!sidecar) return false;
  std::error_code ec;
  if (fs::file_size(*sidecar, ec) > cull::kMaxSidecarBytes || ec) return false;
  auto text = base::read_file_bytes(*sidecar);
  if (!text) return false;
  const std::size_t at = text->find(kAdjustmentsAttribute);
  if (at == std::string::npos) return false;
  const std::size_t begin = at + kAdjustmentsAttribute.size();
  const std::size_t end = text->find('"', begin);
  if (end == std::string::npos) return false;
  return nlohmann::json::accept(xml_unescape(std::string_view(*text).substr(begin, end - begin)));
}

// A key written twice inside the request's export settings (its member
// "settings", or the third value of its array form): the dispatcher's own
// check covers the request's top-level keys only.
std::optional<std::string> duplicate_in_settings(const shell::Payload& payload) {
  for (const char* settings_key : {"settings", "2"}) {
    std::vector<std::string> at = payload.value_path;
    at.emplace_back("request");
    at.emplace_back(settings_key);
    for (const base::DuplicateKey& d : payload.duplicate_keys) {
      if (d.object_is_at(at)) return d.key;
    }
  }
  return std::nullopt;
}

}  // namespace

bool has_saved_edit(const fs::path& photo) {
  std::error_code ec;
  return fs::is_regular_file(manual_edit::edit_record_path(photo), ec) || sidecar_holds_adjustments(photo);
}

exporting::SavedEdits saved_edits_for_export() {
  exporting::SavedEdits edits;
  edits.find = [](const fs::path& photo) -> Result<std::optional<nlohmann::json>> {
    if (has_saved_edit(photo)) return Error{kSavedEditsNotExportable};
    return std::optional<nlohmann::json>();
  };
  edits.start_renderer = [] {
    return exporting::EditRenderer([](const nlohmann::json&, thumbnails::RgbImage) -> Result<exporting::RenderedEdit> {
      return Error{kSavedEditsNotExportable};
    });
  };
  return edits;
}

exporting::ExportCommandServices export_services(const shell::AppHandle& app, AppState& state) {
  exporting::ExportCommandServices services;
  services.db = &state.db;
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
  const std::optional<std::string> dup = duplicate_in_settings(payload);
  if (!dup) return std::nullopt;
  return Error{"invalid args `request` for command `" + std::string(command) + "`: duplicate field `" + *dup + "`"};
}

CommandReply export_photos_command(const shell::AppHandle& app, AppState& state, const shell::Payload& payload,
                                   const exporting::ExportPhotosRequest& request) {
  if (auto dup = duplicate_settings_error(payload, "export_photos")) return *dup;
  return exporting::export_photos(export_services(app, state), request);
}

}  // namespace lumvane::app

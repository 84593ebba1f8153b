// The edit-session commands through the real command table: who may open a
// photo, what the open answers, and that sessions stay with their user.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/command_dispatch.h"
#include "auth/session.h"
#include "auth/user_store.h"
#include "app/edit_session_commands.h"
#include "base/json_reader.h"
#include "manual_edit/edit_commands.h"
#include "support/app_state.h"
#include "support/command_call.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace lumvane::app {
namespace {

using nlohmann::json;
using shell::CallAnswer;
namespace fs = std::filesystem;

struct Owned {
  std::int64_t album_id = 0;
  std::int64_t photo_id = 0;
};

class EditSessionCommandsTest : public ::testing::Test {
 protected:
  CallAnswer call(std::string_view name, json payload) {
    return testing::call_command(name, std::move(payload), state_.get(), app_);
  }

  // A user with an album holding one photo at `photo`.
  Owned add_user_with_photo(const std::string& email, const fs::path& photo) {
    auto owned = with_conn(state_->db, [&](db::Connection& c) -> db::DbResult<Owned> {
      auto user = auth::insert_user(c, email, "Name", std::nullopt, std::nullopt);
      if (!user) return user.error();
      if (auto r = c.execute("INSERT INTO albums (user_id, name, root_path, photography_type) "
                             "VALUES (?1, 'Shoot', ?2, 'wedding')",
                             {user->id, photo.parent_path().string()});
          !r)
        return r.error();
      Owned o;
      o.album_id = c.last_insert_rowid();
      if (auto r = c.execute("INSERT INTO photos (album_id, file_path, file_name, status) "
                             "VALUES (?1, ?2, ?3, 'indexed')",
                             {o.album_id, photo.string(), photo.filename().string()});
          !r)
        return r.error();
      o.photo_id = c.last_insert_rowid();
      return o;
    });
    EXPECT_TRUE(owned);
    return owned ? *owned : Owned{};
  }

  void sign_in(const std::string& email) {
    auto user = with_conn(state_->db, [&](db::Connection& c) { return auth::find_user_by_email(c, email); });
    ASSERT_TRUE(user && *user);
    ASSERT_TRUE(auth::issue_session(state_->sign_in, **user));
  }

  json open_request(const Owned& o, const fs::path& photo) {
    return {{"request", {{"albumId", o.album_id}, {"photoId", o.photo_id}, {"filePath", photo.string()}}}};
  }

  testing::TempDir dir_;
  std::unique_ptr<AppState> state_ = testing::make_app_state(dir_);
  shell::TaskRuntime runtime_{2, 2};
  shell::AppHandle app_{nullptr, &runtime_};
};

std::string rejection(const CallAnswer& a) {
  EXPECT_EQ(a.kind, CallAnswer::Kind::Reject) << a.text;
  return json::parse(a.text).get<std::string>();
}

TEST_F(EditSessionCommandsTest, OpenNeedsTheSignedInUsersOwnPhoto) {
  const fs::path ann_photo = dir_ / "ann" / "a.jpg";
  const fs::path bob_photo = dir_ / "bob" / "b.jpg";
  fs::create_directories(ann_photo.parent_path());
  fs::create_directories(bob_photo.parent_path());
  testing::write_file(ann_photo, testing::make_jpeg(64, 48));
  testing::write_file(bob_photo, testing::make_jpeg(64, 48));
  const Owned ann = add_user_with_photo("ann@example.com", ann_photo);
  const Owned bob = add_user_with_photo("bob@example.com", bob_photo);

  EXPECT_EQ(rejection(call("open_edit_session", open_request(ann, ann_photo))), "Not authenticated");
  EXPECT_EQ(rejection(call("close_edit_session", {{"sessionId", "x"}})), "Not authenticated");

  sign_in("ann@example.com");
  EXPECT_EQ(rejection(call("open_edit_session", open_request(bob, bob_photo))), "photo not found");
  EXPECT_EQ(rejection(call("open_edit_session", open_request({ann.album_id, bob.photo_id}, ann_photo))),
            "photo not found");
  EXPECT_EQ(rejection(call("open_edit_session", open_request(ann, bob_photo))), "photo not found");
  EXPECT_FALSE(fs::exists(state_->preview_dir / std::to_string(bob.album_id)));
}

TEST_F(EditSessionCommandsTest, OpenAnswersTheSessionRecordAndOtherUsersCannotReachIt) {
  const fs::path photo = dir_ / "ann" / "a.jpg";
  fs::create_directories(photo.parent_path());
  testing::write_file(photo, testing::make_jpeg(64, 48));
  const Owned ann = add_user_with_photo("ann@example.com", photo);
  add_user_with_photo("bob@example.com", dir_ / "bob" / "b.jpg");
  sign_in("ann@example.com");

  const CallAnswer opened = call("open_edit_session", open_request(ann, photo));
  ASSERT_EQ(opened.kind, CallAnswer::Kind::Resolve) << opened.text;
  const json r = json::parse(opened.text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : r.items()) keys.push_back(key);
  // nlohmann::json sorts; the order on the wire is checked end to end.
  EXPECT_EQ(keys, (std::vector<std::string>{"adjustments", "isRaw", "liveHeight", "liveRgbaPath", "liveWidth",
                                            "maskSectionState", "previewPath", "sessionId", "sidecarPath"}));
  EXPECT_EQ(r["maskSectionState"], "absent");
  EXPECT_EQ(r["isRaw"], false);
  EXPECT_EQ(r["liveWidth"], 64);
  EXPECT_EQ(r["liveHeight"], 48);
  EXPECT_EQ(r["sidecarPath"], photo.string() + ".rrdata");
  EXPECT_EQ(r["adjustments"].size(), 42u);
  const std::string id = r["sessionId"];

  const CallAnswer preview = call("get_edit_preview", {{"sessionId", id}});
  EXPECT_EQ(preview.text,
            nlohmann::ordered_json({{"previewPath", r["previewPath"]}, {"adjustments", r["adjustments"]}}).dump());

  sign_in("bob@example.com");
  EXPECT_EQ(rejection(call("get_edit_preview", {{"sessionId", id}})), "Edit session not found");
  EXPECT_EQ(rejection(call("flush_edit_sidecar", {{"request", {{"sessionId", id}}}})), "Edit session not found");
  EXPECT_EQ(call("close_edit_session", {{"sessionId", id}}).text, "null");

  sign_in("ann@example.com");
  EXPECT_EQ(call("flush_edit_sidecar", {{"request", {{"sessionId", id}}}}).text, "null");
  EXPECT_TRUE(fs::exists(photo.string() + ".rrdata"));
  EXPECT_EQ(call("close_edit_session", {{"sessionId", id}}).text, "null");
  EXPECT_EQ(call("close_edit_session", {{"sessionId", id}}).text, "null");
  EXPECT_EQ(rejection(call("get_edit_preview", {{"sessionId", id}})), "Edit session not found");
}

TEST(EditSessionRecords, OpenResponseKeepsItsKeyOrderAndLeavesOutAMissingCropView) {
  manual_edit::OpenedSession opened;
  opened.session_id = "id";
  opened.preview_path = "/p/manual_edit_id.jpg";
  opened.rrdata_path = "/s/a.jpg.rrdata";
  opened.live_path = "/p/manual_edit_id_live.rgba";
  opened.adjustments = json{{"b", 1}, {"a", 2}};
  opened.live_width = 960;
  opened.live_height = 640;
  EXPECT_EQ(manual_edit::open_edit_session_response(opened, false, std::nullopt).dump(),
            R"({"sessionId":"id","adjustments":{"a":2,"b":1},"previewPath":"/p/manual_edit_id.jpg",)"
            R"("sidecarPath":"/s/a.jpg.rrdata","isRaw":false,"liveRgbaPath":"/p/manual_edit_id_live.rgba",)"
            R"("liveWidth":960,"liveHeight":640,"maskSectionState":"absent"})");
  EXPECT_NE(manual_edit::open_edit_session_response(opened, false, fs::path("/p/v_view.jpg"))
                .dump()
                .find(R"("liveHeight":640,"cropViewPath":"/p/v_view.jpg","maskSectionState")"),
            std::string::npos);
}

// The reader's error text, or "" when the value is read.
template <class Reader>
std::string read_error(Reader reader, const json& v) {
  try {
    reader(v);
    return "";
  } catch (const base::JsonReadError& e) {
    return e.what();
  }
}

TEST(EditSessionRecords, RequestReadersTakeWhatTheFrontEndSends) {
  using manual_edit::read_edit_zoom_window_request;
  using manual_edit::read_set_adjustments_request;
  const auto adjustments_request = &read_set_adjustments_request;
  EXPECT_FALSE(adjustments_request({{"sessionId", "s"}, {"adjustments", json::object()}}).interactive);
  EXPECT_TRUE(adjustments_request({{"sessionId", "s"}, {"adjustments", json::object()}, {"interactive", true}})
                  .interactive);
  EXPECT_FALSE(adjustments_request(json::array({"s", json::object()})).interactive);
  EXPECT_TRUE(adjustments_request(json::array({"s", {{"exposure", 1}}, true})).interactive);
  // Kept as sent, whatever it holds: the session refuses what is not an object.
  EXPECT_EQ(adjustments_request({{"sessionId", "s"}, {"adjustments", {1, 2}}}).adjustments, json({1, 2}));

  struct Case {
    const char* name;
    std::function<void(const json&)> reader;
    json value;
    std::string want;  // "" when read
  };
  const json zoom = {{"sessionId", "s"}, {"x", 12}, {"y", 0.5}, {"width", 0.25}, {"height", 0.25}, {"maxEdge", 512}};
  const auto with = [](json v, const char* key, json value) {
    v[key] = std::move(value);
    return v;
  };
  const Case cases[] = {
      {"interactive null", &read_set_adjustments_request,
       {{"sessionId", "s"}, {"adjustments", json::object()}, {"interactive", nullptr}},
       "invalid type: null, expected a boolean"},
      {"adjustments missing", &read_set_adjustments_request, {{"sessionId", "s"}}, "missing field `adjustments`"},
      {"not a record", &read_set_adjustments_request, "s", "invalid type: string \"s\", expected struct SetAdjustmentsRequest"},
      {"x integer", &read_edit_zoom_window_request, zoom, ""},
      {"x with fraction", &read_edit_zoom_window_request, with(zoom, "x", 12.5), ""},
      {"maxEdge negative", &read_edit_zoom_window_request, with(zoom, "maxEdge", -1),
       "invalid value: integer `-1`, expected u32"},
      {"maxEdge with fraction", &read_edit_zoom_window_request, with(zoom, "maxEdge", 1.5),
       "invalid type: floating point `1.5`, expected u32"},
      {"zoom in array form", &read_edit_zoom_window_request, json::array({"s", 0, 0, 1, 1, 64}), ""},
      {"settle", &manual_edit::read_settle_edit_preview_request, {{"sessionId", 7}},
       "invalid type: integer `7`, expected a string"},
      {"save", &manual_edit::read_save_edit_session_request, json::array({"s"}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_error(c.reader, c.value), c.want);
  }

  const json settings = {{"imageType", "jpg"}, {"dimensionMode", "full"}, {"edgeMode", "long"},
                         {"sizeValue", 0},     {"sizeUnit", "pixels"},    {"quality", 90}};
  const auto export_request = &read_export_edit_session_request;
  EXPECT_FALSE(export_request({{"sessionId", "s"}, {"settings", settings}}).destination_dir);
  EXPECT_FALSE(export_request({{"sessionId", "s"}, {"settings", settings}, {"destinationDir", nullptr}}).destination_dir);
  EXPECT_EQ(export_request({{"sessionId", "s"}, {"settings", settings}, {"destinationDir", "/out"}}).destination_dir,
            "/out");
  EXPECT_EQ(read_error(&read_export_edit_session_request, {{"sessionId", "s"}}), "missing field `settings`");
}

TEST_F(EditSessionCommandsTest, EveryCommandNeedsTheSignedInUserAndOnlyTheirOwn) {
  const fs::path photo = dir_ / "ann" / "a.jpg";
  fs::create_directories(photo.parent_path());
  testing::write_file(photo, testing::make_jpeg(64, 48));
  const Owned ann = add_user_with_photo("ann@example.com", photo);
  const fs::path bob_photo = dir_ / "bob" / "b.jpg";
  fs::create_directories(bob_photo.parent_path());
  testing::write_file(bob_photo.string() + ".rrdata", R"({"masks": []})");
  add_user_with_photo("bob@example.com", bob_photo);

  const json session = {{"sessionId", "x"}};
  const json adjust = {{"request", {{"sessionId", "x"}, {"adjustments", json::object()}}}};
  const json zoom = {{"request", {{"sessionId", "x"}, {"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}, {"maxEdge", 64}}}};
  const json settings = {{"imageType", "jpg"}, {"dimensionMode", "full"}, {"edgeMode", "long"},
                         {"sizeValue", 0},     {"sizeUnit", "pixels"},    {"quality", 90}};
  const json exported = {{"request", {{"sessionId", "x"}, {"settings", settings}}}};
  for (const auto& [name, payload] : std::vector<std::pair<const char*, json>>{
           {"set_edit_adjustments", adjust},
           {"settle_edit_preview", {{"request", session}}},
           {"request_edit_zoom_window", zoom},
           {"save_edit_session", {{"request", session}}},
           {"export_edit_session", exported},
           {"discard_lumvane_masks", {{"sourcePath", photo.string()}}}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rejection(call(name, payload)), "Not authenticated");
  }

  sign_in("ann@example.com");
  const CallAnswer opened = call("open_edit_session", open_request(ann, photo));
  ASSERT_EQ(opened.kind, CallAnswer::Kind::Resolve) << opened.text;
  const std::string id = json::parse(opened.text)["sessionId"];
  // Bob's photo is answered as a missing one, and his record stays whole.
  EXPECT_EQ(rejection(call("discard_lumvane_masks", {{"sourcePath", bob_photo.string()}})), "photo not found");
  EXPECT_EQ(testing::read_file(bob_photo.string() + ".rrdata"), R"({"masks": []})");
  EXPECT_EQ(call("discard_lumvane_masks", {{"sourcePath", photo.string()}}).text, "null");

  sign_in("bob@example.com");
  const json ann_session = {{"sessionId", id}};
  json ann_adjust = adjust;
  ann_adjust["request"]["sessionId"] = id;
  json ann_zoom = zoom;
  ann_zoom["request"]["sessionId"] = id;
  json ann_export = exported;
  ann_export["request"]["sessionId"] = id;
  for (const auto& [name, payload] : std::vector<std::pair<const char*, json>>{
           {"set_edit_adjustments", ann_adjust},
           {"settle_edit_preview", {{"request", ann_session}}},
           {"request_edit_zoom_window", ann_zoom},
           {"save_edit_session", {{"request", ann_session}}},
           {"export_edit_session", ann_export}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rejection(call(name, payload)), "Edit session not found");
  }
  EXPECT_FALSE(fs::exists(photo.string() + ".rrdata"));
  EXPECT_FALSE(fs::exists(dir_ / "ann" / "a_edited.jpg"));
}

}  // namespace
}  // namespace lumvane::app

/*
 * Exercises the cull result commands against a test catalogue: request readers refuse malformed
 * JSON with a message before any store access, user corrections are listed beside the automatic
 * rating, label and colour, and every command answers another user's run or photo exactly as a
 * missing one. CommandFixture builds one owned photo with an automatic "review" result and a
 * placeholder file on disk, and its patch helper passes requests through the XMP patch reader
 * first, so patch tests cover reading too. The XMP tests inspect the sidecar written beside the
 * photo, or check that none was created.
 */
#include "cull/results/cull_result_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/json_reader.h"
#include "db/catalogue_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace lumvane::cull {
namespace {

using db::testing_fixture::Catalogue;
using nlohmann::json;

// One user's completed run with one photo on disk and its automatic result
// ("review", 3, "Blue"), and a second user.
struct CommandFixture {
  testing::TempDir dir;
  Catalogue cat;
  std::int64_t user = cat.add_user();
  // A second user who owns nothing; the ownership test calls every command as this user.
  std::int64_t stranger = cat.add_user();
  std::int64_t album = cat.add_album(user);
  std::filesystem::path file = dir / "IMG_0042.jpg";
  std::int64_t photo = cat.add_photo(album, file.string());
  std::int64_t run = cat.insert("INSERT INTO cull_runs (album_id, status) VALUES (?1, 'completed')", {album});

  CommandFixture() {
    // The photo file must exist on disk; the XMP sidecar is written beside it.
    testing::write_file(file, "jpeg");
    // The automatic result's tag is looked up by its key in cull_tags, so the row links to the
    // existing "review" tag.
    cat.insert(
        "INSERT INTO photo_cull_results (photo_id, cull_run_id, album_id, label_tag_id, label, ai_rating, ai_color) "
        "VALUES (?1, ?2, ?3, (SELECT id FROM cull_tags WHERE key = 'review'), 'review', 3, 'Blue')",
        {photo, run, album});
  }

  // The sidecar path is the photo's full file name with ".xmp" appended.
  std::filesystem::path sidecar() const { return dir / "IMG_0042.jpg.xmp"; }

  // Always acts as the owning user and runs the request through the reader first.
  Status patch(const json& request) {
    return apply_photo_xmp_patch(cat.db(), user,
                                 read_apply_photo_xmp_patch_request(request));
  }
};

// Returns the JsonReadError message, or "read" when the request is accepted, so a request that
// should fail shows up as a mismatch against the expected message.
std::string read_error(const std::function<void(const json&)>& read, const json& v) {
  try {
    read(v);
  } catch (const base::JsonReadError& e) {
    return e.what();
  }
  return "read";
}

TEST(CullResultCommands, RequestsAreRefusedBeforeTheStoreWhenTheyCannotBeRead) {
  struct Case {
    const char* name;
    std::function<void(const json&)> read;
    json request;
    const char* want;
  };
  // Ratings must fit an unsigned 8-bit value, 0 to 255, and the positional array form must have
  // exactly 3 elements.
  const Case cases[] = {
      {"rating 256", read_update_photo_cull_rating_request, {{"photoId", 1}, {"cullRunId", 2}, {"rating", 256}},
       "invalid value: integer `256`, expected u8"},
      {"rating -1", read_update_photo_cull_rating_request, {{"photoId", 1}, {"cullRunId", 2}, {"rating", -1}},
       "invalid value: integer `-1`, expected u8"},
      {"rating missing", read_update_photo_cull_rating_request, {{"photoId", 1}, {"cullRunId", 2}},
       "missing field `rating`"},
      {"short array", read_update_photo_cull_flag_request, json::array({1, 2}),
       "invalid length 2, expected struct UpdatePhotoCullFlagRequest with 3 elements"},
      {"label missing", read_update_photo_cull_color_request, {{"photoId", 1}, {"cullRunId", 2}},
       "missing field `label`"},
      {"patch without photo", read_apply_photo_xmp_patch_request, {{"rating", 3}}, "missing field `photoId`"},
      {"patch rating 300", read_apply_photo_xmp_patch_request, {{"photoId", 1}, {"rating", 300}},
       "invalid value: integer `300`, expected u8"},
  };
  // Only the readers run here; no store is involved.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_error(c.read, c.request), c.want);
  }
}

TEST(CullResultCommands, CorrectionsShowInTheResultListBesideTheAutomaticValues) {
  CommandFixture f;
  // The positional form is photoId, cullRunId, rating; the rating 7 is accepted by the reader and
  // the listing below shows 5.
  ASSERT_TRUE(update_photo_cull_rating(
      f.cat.db(), f.user,
      read_update_photo_cull_rating_request(json::array({f.photo, f.run, 7}))));
  // Flagging "picked" makes the listed label "selected" with colour "Green", while aiRating and
  // aiLabel keep the automatic values.
  ASSERT_TRUE(update_photo_cull_flag(f.cat.db(), f.user, {f.photo, f.run, "picked"}));
  auto rows = list_cull_results(f.cat.db(), f.user, f.run);
  ASSERT_TRUE(rows) << rows.error().message;
  const auto& r = (*rows)[0];
  EXPECT_EQ(r["rating"], 5);
  EXPECT_EQ(r["userRating"], 5);
  EXPECT_EQ(r["label"], "selected");
  EXPECT_EQ(r["color"], "Green");
  EXPECT_EQ(r["aiRating"], 3);
  EXPECT_EQ(r["aiLabel"], "review");
  EXPECT_EQ(r["userFlag"], "picked");

  // A flag request without its key clears the flag.
  auto clear = 
      read_update_photo_cull_flag_request({{"photoId", f.photo}, {"cullRunId", f.run}});
  // The request above has no flag key, so userFlag is listed as null afterwards.
  ASSERT_TRUE(update_photo_cull_flag(f.cat.db(), f.user, clear));
  // The label's capital letter and trailing space are accepted, and it becomes "rejected";
  // changing the colour leaves the user rating at 5.
  ASSERT_TRUE(update_photo_cull_color(f.cat.db(), f.user, {f.photo, f.run, "Rejected "}));
  rows = list_cull_results(f.cat.db(), f.user, f.run);
  ASSERT_TRUE(rows);
  EXPECT_TRUE((*rows)[0]["userFlag"].is_null());
  EXPECT_EQ((*rows)[0]["label"], "rejected");
  EXPECT_EQ((*rows)[0]["rating"], 5);

  // A name outside the accepted labels is refused with an error whose message the test pins.
  auto bad = update_photo_cull_color(f.cat.db(), f.user, {f.photo, f.run, "closed_eyes"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "sqlite: Invalid parameter name: closed_eyes");
  // A photo id with no result row in this run gives the "no rows" error.
  auto no_row = update_photo_cull_rating(f.cat.db(), f.user, {f.photo + 50, f.run, 3});
  ASSERT_FALSE(no_row);
  EXPECT_EQ(no_row.error().message, "sqlite: Query returned no rows");
}

TEST(CullResultCommands, AnotherUsersRunOrPhotoIsAnsweredAsMissing) {
  CommandFixture f;
  const std::string missing = "sqlite: Query returned no rows";
  using List = Result<nlohmann::ordered_json> (*)(const db::SharedDb&, std::int64_t, std::int64_t);
  // The five listing commands share one signature; for the stranger each fails with the same
  // message as a missing row, while the owner's call succeeds.
  for (List list : {&list_cull_results, &list_cull_scene_groups, &list_cull_duplicate_pairs,
                    &list_cull_duplicate_photos, &get_cull_run_debug_summary}) {
    auto got = list(f.cat.db(), f.stranger, f.run);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, missing);
    EXPECT_TRUE(list(f.cat.db(), f.user, f.run));
  }
  // Built directly rather than read from JSON.
  ApplyPhotoXmpPatchRequest stranger_patch;
  stranger_patch.photo_id = f.photo;
  stranger_patch.rating = 5;
  for (const Status& s : {update_photo_cull_rating(f.cat.db(), f.stranger, {f.photo, f.run, 1}),
                          update_photo_cull_flag(f.cat.db(), f.stranger, {f.photo, f.run, "picked"}),
                          update_photo_cull_color(f.cat.db(), f.stranger, {f.photo, f.run, "review"}),
                          apply_photo_xmp_patch(f.cat.db(), f.stranger, stranger_patch)}) {
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, missing);
  }
  // COALESCE makes a NULL user_rating visible as "none", showing no refused update reached the
  // row.
  EXPECT_EQ(f.cat.value("SELECT COALESCE(user_rating, 'none') FROM photo_cull_results"), "none");
  EXPECT_FALSE(std::filesystem::exists(f.sidecar()));
}

TEST(CullResultCommands, XmpPatchWritesRatingAndLabelAsTheOutcomeOrRatingChooses) {
  struct Case {
    const char* name;
    json request;
    const char* want;  // attributes that must appear
    const char* absent;
  };
  // Rating 7 is written as 5; outcome is trimmed and read without regard to case; with no or a
  // null outcome the label follows the rating; an outcome without rating writes no xmp: attribute,
  // and the title is XML-escaped.
  const Case cases[] = {
      {"rating 7 selected", {{"rating", 7}, {"outcome", "selected"}}, "xmp:Rating=\"5\"|xmp:Label=\"Green\"", ""},
      {"outcome in capitals", {{"rating", 3}, {"outcome", " REVIEW "}}, "xmp:Rating=\"3\"|xmp:Label=\"Blue\"", ""},
      {"rating 1 alone", {{"rating", 1}}, "xmp:Label=\"Red\"", ""},
      {"rating 2 alone", {{"rating", 2}, {"outcome", nullptr}}, "xmp:Label=\"Blue\"", ""},
      {"outcome without rating", {{"outcome", "selected"}, {"title", "A & B"}}, "dc:title=\"A &amp; B\"",
       "xmp:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case, so each sidecar is written from nothing.
    CommandFixture f;
    json request = c.request;
    request["photoId"] = f.photo;
    ASSERT_TRUE(f.patch(request));
    const std::string text = testing::read_file(f.sidecar());
    std::string want = c.want;
    // Splits want at each bar: "a|b" checks "a" then "b"; with no bar the whole string is one
    // piece and start passes the end.
    for (std::size_t start = 0; start <= want.size();) {
      const std::size_t bar = std::min(want.find('|', start), want.size());
      EXPECT_NE(text.find(want.substr(start, bar - start)), std::string::npos) << text;
      start = bar + 1;
    }
    // An empty absent string means nothing is required to be missing.
    if (*c.absent) {
      EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
    }
  }
}

TEST(CullResultCommands, XmpPatchWithNothingToWriteOrAnUnknownPhotoTouchesNoFile) {
  CommandFixture f;
  // An outcome alone has nothing to write, so no sidecar is created.
  ASSERT_TRUE(f.patch({{"photoId", f.photo}, {"outcome", "rejected"}}));
  EXPECT_FALSE(std::filesystem::exists(f.sidecar()));
  // A six-element positional request for a photo id that does not exist fails with "no rows".
  auto s = f.patch(json::array({f.photo + 99, 4, nullptr, nullptr, nullptr, nullptr}));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "sqlite: Query returned no rows");
  // The directory still holds only the photo file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.path()), {}), 1);
}

}  // namespace
}  // namespace lumvane::cull

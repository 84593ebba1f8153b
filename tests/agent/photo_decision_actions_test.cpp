// The photo decision tools: the user's rating, flag and colour in a run's
// results, and the XMP sidecar beside the photo, read back with exiv2.
#include "agent/photo_decision_actions.h"

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "agent/agent_tool_fixture.h"
#include "cull/xmp/sidecar_paths.h"
#include "support/temp_dir.h"

namespace lumvane::agent {
namespace {

using nlohmann::json;
using testing_fixture::outcome;
namespace fs = std::filesystem;

// The sidecar's properties by exiv2 key ("Xmp.xmp.Rating"); empty when there is none.
std::map<std::string, std::string> sidecar_properties(const fs::path& photo) {
  std::map<std::string, std::string> out;
  std::ifstream in(cull::sidecar_path_for(photo));
  // No sidecar yet gives the empty map that tests check for before anything has been written.
  if (!in) return out;
  std::stringstream text;
  text << in.rdbuf();
  Exiv2::XmpData data;
  // A sidecar exiv2 cannot decode yields a single marker entry, so any comparison with the
  // expected properties fails visibly.
  if (Exiv2::XmpParser::decode(data, text.str()) != 0) return {{"error", "undecodable"}};
  // Each XMP datum is stored under its key with its value as text.
  for (const auto& d : data) out[d.key()] = d.toString();
  return out;
}

// Each test gets ann's and bob's albums, one photo in each, one completed run per album, and a
// single result row for the main photo in run_.
class PhotoDecisions : public testing_fixture::AgentToolFixture {
 protected:
  void SetUp() override {
    add_ann_and_bob();
    photo_path_ = photos_dir_ / "IMG_1.jpg";
    // Only the main photo is a real file in a temp directory, so apply_photo_xmp has a place to
    // write its sidecar; the other photos are only catalogue paths.
    std::ofstream(photo_path_) << "jpeg";
    photo_ = cat_.add_photo(album_, photo_path_.string());
    other_photo_ = cat_.add_photo(other_, "/photos/Other/IMG_1.jpg");
    bob_photo_ = cat_.add_photo(bob_album_, "/photos/Bob/IMG_1.jpg");
    run_ = add_run(album_);
    other_run_ = add_run(other_);
    bob_run_ = add_run(bob_album_);
    // The one result row holds the AI's label review, rating 3 and colour Blue, with every user
    // column NULL; any other photo and run pair has no row.
    cat_.insert(
        "INSERT INTO photo_cull_results (photo_id, cull_run_id, album_id, label_tag_id, label, ai_rating, ai_color) "
        "VALUES (?1, ?2, ?3, (SELECT id FROM cull_tags WHERE key = 'review'), 'review', 3, 'Blue')",
        {photo_, run_, album_});
  }

  std::int64_t add_run(std::int64_t album) {
    return cat_.insert("INSERT INTO cull_runs (album_id, status) VALUES (?1, 'completed')", {album});
  }
  // user_rating|user_label|user_color|user_flag of the photo in the run.
  std::string user_columns() {
    // Reads the main photo's result row; as the expectations show, columns are joined with '|',
    // each followed by one, with NULL spelled out, so an untouched row reads
    // "NULL|NULL|NULL|NULL|".
    return cat_.rows("SELECT user_rating, user_label, user_color, user_flag FROM photo_cull_results WHERE photo_id = " +
                     std::to_string(photo_))
        .at(0);
  }
  // Sets photoId and cullRunId to the main photo and run, overwriting any values the caller
  // passed.
  json ids(json more) {
    more["photoId"] = photo_;
    more["cullRunId"] = run_;
    return more;
  }

  testing::TempDir photos_dir_;
  fs::path photo_path_;
  std::int64_t photo_ = 0, other_photo_ = 0, bob_photo_ = 0, run_ = 0, other_run_ = 0, bob_run_ = 0;
};

// Confirmation is checked before anything else: an out-of-range rating, confirmed false, a missing
// flag and a signed-out caller all get the same refusal, and neither the row nor the sidecar
// changes. Only the confirmed call reaches the sign-in check.
TEST_F(PhotoDecisions, EveryChangeNeedsConfirmationBeforeAnythingElseIsLookedAt) {
  const std::string refused = "invalid_input This changes the library. Pass confirmed:true only after the user agrees.";
  EXPECT_EQ(answer("set_photo_rating", ids({{"rating", 6}})), refused);
  EXPECT_EQ(answer("set_photo_flag", ids({{"flag", "Picked"}, {"confirmed", false}})), refused);
  EXPECT_EQ(answer("set_photo_color", ids({{"label", "selected"}})), refused);
  EXPECT_EQ(answer("apply_photo_xmp", {{"photoId", photo_}, {"rating", 3}}), refused);
  EXPECT_EQ(user_columns(), "NULL|NULL|NULL|NULL|");
  EXPECT_TRUE(sidecar_properties(photo_path_).empty());
  EXPECT_EQ(answer("set_photo_rating", ids({{"rating", 2}, {"confirmed", true}})), "unauthenticated not authenticated");
}

TEST_F(PhotoDecisions, RatingFlagAndColourAreStoredAsTheStoresKeepThem) {
  sign_in(ann_);
  struct Case {
    const char* name;
    const char* tool;
    json arguments;
    std::string want;
    std::string stored;
  };
  const std::string p = std::to_string(photo_);
  // Cases share one row and run in order, so each stored value carries the effects of every
  // earlier case.
  const Case cases[] = {
      {"rating 6", "set_photo_rating", {{"rating", 6}}, "invalid_input rating must be 0 to 5", "NULL|NULL|NULL|NULL|"},
      {"rating 256", "set_photo_rating", {{"rating", 256}},
       "invalid_input invalid value: integer `256`, expected u8", "NULL|NULL|NULL|NULL|"},
      {"rating -1", "set_photo_rating", {{"rating", -1}},
       "invalid_input invalid value: integer `-1`, expected u8", "NULL|NULL|NULL|NULL|"},
      {"rating 0", "set_photo_rating", {{"rating", 0}}, R"(ok {"photoId":)" + p + R"(,"rating":0})",
       "0|rejected|Red|NULL|"},
      {"flag Picked", "set_photo_flag", {{"flag", "Picked"}},
       "invalid_input flag must be picked, rejected, unflagged, or null", "0|rejected|Red|NULL|"},
      {"flag with a blank", "set_photo_flag", {{"flag", " picked"}},
       "invalid_input flag must be picked, rejected, unflagged, or null", "0|rejected|Red|NULL|"},
      {"flag rejected", "set_photo_flag", {{"flag", "rejected"}}, R"(ok {"flag":"rejected","photoId":)" + p + "}",
       "0|rejected|Red|flag_rejected|"},
      {"flag null clears", "set_photo_flag", {{"flag", nullptr}}, R"(ok {"flag":null,"photoId":)" + p + "}",
       "0|rejected|Red|NULL|"},
      {"colour as sent", "set_photo_color", {{"label", " Selected "}},
       R"(ok {"label":" Selected ","photoId":)" + p + "}", "0|selected|Green|NULL|"},
      {"colour the store refuses", "set_photo_color", {{"label", "closed_eyes"}},
       "internal_error sqlite: Invalid parameter name: closed_eyes", "0|selected|Green|NULL|"},
  };
  // Rating 0 also sets the user label to rejected and the colour to Red. Values outside u8 fail
  // while parsing, before the 0 to 5 check. A flag must match exactly and is stored as
  // flag_rejected. A colour label is echoed as sent but stored trimmed and lower-cased, with
  // selected giving Green. Failed cases leave the row unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json arguments = ids(c.arguments);
    arguments["confirmed"] = true;
    EXPECT_EQ(answer(c.tool, arguments), c.want);
    EXPECT_EQ(user_columns(), c.stored);
  }
  // Without a flag the flag is cleared too; an array holds every position.
  ASSERT_TRUE(call("set_photo_flag", ids({{"flag", "picked"}, {"confirmed", true}})));
  // The positional form is photoId, cullRunId, flag, confirmed; a null flag here clears the picked
  // flag set on the line before.
  EXPECT_EQ(answer("set_photo_flag", json::array({photo_, run_, nullptr, true})),
            R"(ok {"flag":null,"photoId":)" + p + "}");
  // Every position is required: two elements are refused by length.
  EXPECT_EQ(answer("set_photo_flag", json::array({photo_, run_})),
            "invalid_input invalid length 2, expected struct Args with 4 elements");
  // The change shows in the result views at once.
  ASSERT_TRUE(call("set_photo_rating", ids({{"rating", 4}, {"confirmed", true}})));
  // After the colour case set selected, a rating of 4 shows in the album's result view at once,
  // and the row is counted as selected.
  auto view = call("get_culling_results", {{"albumId", album_}, {"cullRunId", run_}});
  ASSERT_TRUE(view) << outcome(view);
  EXPECT_EQ((*view)["results"][0]["rating"], 4);
  EXPECT_EQ((*view)["counts"]["selected"], 1);
}

// Ownership is checked for the photo and for the run separately. An owned photo with an owned run
// but no result row between them ends in a store error, not not_found. Zero ids are refused before
// any lookup.
TEST_F(PhotoDecisions, ThePhotoAndTheRunAreEachTheUsersButNotCheckedAgainstEachOther) {
  sign_in(ann_);
  struct Case {
    const char* name;
    std::int64_t photo;
    std::int64_t run;
    std::string want;
  };
  const Case cases[] = {
      {"photo of one album, run of another", photo_, other_run_, "internal_error sqlite: Query returned no rows"},
      {"another photo of the user without a result", other_photo_, run_, "internal_error sqlite: Query returned no rows"},
      {"another user's photo", bob_photo_, run_, "not_found album not found"},
      {"another user's run", photo_, bob_run_, "not_found album not found"},
      {"missing photo", bob_photo_ + 100, run_, "not_found photo not found"},
      {"missing run", photo_, bob_run_ + 100, "not_found cull run not found"},
      {"photo id 0", 0, run_, "invalid_input photoId must be a positive integer"},
      {"run id 0", photo_, 0, "invalid_input cullRunId must be a positive integer"},
  };
  // None of these calls changes the row, checked after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer("set_photo_color", {{"photoId", c.photo}, {"cullRunId", c.run}, {"label", "review"},
                                         {"confirmed", true}}),
              c.want);
  }
  EXPECT_EQ(user_columns(), "NULL|NULL|NULL|NULL|");
}

// Argument shape is checked before ownership. An owned photo with nothing to write still answers
// applied but creates no file.
TEST_F(PhotoDecisions, ApplyPhotoXmpWritesTheSidecarBesideThePhoto) {
  sign_in(ann_);
  const std::string applied = R"(ok {"applied":true,"photoId":)" + std::to_string(photo_) + "}";
  EXPECT_EQ(answer("apply_photo_xmp", {{"album", 5}, {"confirmed", true}}), "invalid_input missing field `photoId`");
  EXPECT_EQ(answer("apply_photo_xmp", {{"photoId", photo_}, {"album", 5}, {"confirmed", true}}),
            "invalid_input unknown field `album`");
  EXPECT_EQ(answer("apply_photo_xmp", json::array({photo_})),
            "invalid_input invalid type: sequence, expected struct Args");
  EXPECT_EQ(answer("apply_photo_xmp", {{"photoId", bob_photo_}, {"rating", 3}, {"confirmed", true}}),
            "not_found album not found");

  // Nothing to write: still applied, and no file.
  EXPECT_EQ(answer("apply_photo_xmp", {{"photoId", photo_}, {"outcome", "selected"}, {"confirmed", true}}), applied);
  // With outcome alone and no rating, no sidecar is created.
  EXPECT_FALSE(fs::exists(cull::sidecar_path_for(photo_path_)));

  struct Case {
    const char* name;
    json arguments;
    std::map<std::string, std::string> want;
  };
  const Case cases[] = {
      {"rating 9", {{"rating", 9}}, {{"Xmp.xmp.Label", "Green"}, {"Xmp.xmp.Rating", "5"}}},
      {"outcome chooses the colour", {{"rating", 3}, {"outcome", "Rejected"}},
       {{"Xmp.xmp.Label", "Red"}, {"Xmp.xmp.Rating", "3"}}},
      {"outcome without rating", {{"outcome", "selected"}, {"title", "Vows"}, {"rating", nullptr}},
       {{"Xmp.xmp.Label", "Red"}, {"Xmp.xmp.Rating", "3"}, {"Xmp.dc.title", "lang=\"x-default\" Vows"}}},
  };
  // Cases write the same sidecar in order. Rating 9 is written as 5 with label Green; outcome
  // Rejected chooses Red. The third case sends no rating, yet expects Rating 3 and Label Red, the
  // values the second case left, plus a title tagged with the x-default language.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json arguments = c.arguments;
    arguments["photoId"] = photo_;
    arguments["confirmed"] = true;
    EXPECT_EQ(answer("apply_photo_xmp", arguments), applied);
    auto got = sidecar_properties(photo_path_);
    // Only these three keys are compared, so any other property in the sidecar does not affect the
    // result.
    std::map<std::string, std::string> kept;
    for (const auto& key : {"Xmp.xmp.Label", "Xmp.xmp.Rating", "Xmp.dc.title"})
      if (got.count(key)) kept[key] = got[key];
    EXPECT_EQ(kept, c.want);
  }
  // The catalogue is not changed by a sidecar write.
  EXPECT_EQ(user_columns(), "NULL|NULL|NULL|NULL|");
}

}  // namespace
}  // namespace lumvane::agent

/*
 * Tests the user override setters on a cull result row. set_user_rating, set_user_label and
 * set_user_flag change only the user columns of an existing row for a photo and run, and leave the
 * automatic label, rating and colour as they were. A rating implies a label and colour, and is
 * stored at most five. A label is trimmed and case-folded and keeps the rating. A flag is
 * normalised, cleared or refused. Refused values and missing rows fail without writing.
 * OverrideFixture seeds one album, photo and run with an automatic 'review' row, and reads the
 * user columns back as one '|'-joined line.
 */
#include "cull/results/user_overrides.h"

#include <gtest/gtest.h>

#include <string>

#include "db/catalogue_fixture.h"

namespace lumvane::cull {
namespace {

using db::testing_fixture::Catalogue;

// One photo with an automatic result ("review", 3, "Blue") in one run.
struct OverrideFixture {
  // Declared first: members initialise in declaration order, so album, photo and run can use cat.
  Catalogue cat;
  std::int64_t album = cat.add_album();
  std::int64_t photo = cat.add_photo(album, "/photos/shoot/a.jpg");
  // The run has no job_id; these setters need only the run row.
  std::int64_t run = cat.insert("INSERT INTO cull_runs (album_id, status) VALUES (?1, 'completed')", {album});

  OverrideFixture() {
    cat.insert(
        "INSERT INTO photo_cull_results (photo_id, cull_run_id, album_id, label_tag_id, label, ai_rating, ai_color) "
        "VALUES (?1, ?2, ?3, (SELECT id FROM cull_tags WHERE key = 'review'), 'review', 3, 'Blue')",
        {photo, run, album});
  }

  template <class Op>
  db::DbStatus call(Op&& op) {
    // Runs a setter on a connection of the test catalogue and hands back its status.
    return db::with_conn(cat.db(), [&](db::Connection& c) { return op(c); });
  }

  // user_rating|user_label|label tag key|user_color|user_flag|flag tag key|
  std::string user_columns() {
    // The LEFT JOINs keep the row when a tag id is NULL, printing NULL for its key. at(0) reads
    // the fixture's only row.
    return cat.rows(
        "SELECT r.user_rating, r.user_label, lt.key, r.user_color, r.user_flag, ft.key "
        "FROM photo_cull_results r LEFT JOIN cull_tags lt ON lt.id = r.user_label_tag_id "
        "LEFT JOIN cull_tags ft ON ft.id = r.user_flag_tag_id")
        .at(0);
  }
  std::string automatic_columns() { return cat.rows("SELECT label, ai_rating, ai_color FROM photo_cull_results").at(0); }
};

TEST(UserOverrides, RatingSetsTheLabelAndColourItImpliesAndIsStoredAtMostFive) {
  struct Case {
    int rating;
    const char* want;
  };
  // The cases run in order on the same row, each overwriting the last: 0–1 give rejected/Red, 2–3
  // review/Blue, 4–5 selected/Green, and 9 is stored as 5.
  const Case cases[] = {
      {0, "0|rejected|rejected|Red|NULL|NULL|"}, {1, "1|rejected|rejected|Red|NULL|NULL|"},
      {2, "2|review|review|Blue|NULL|NULL|"},    {3, "3|review|review|Blue|NULL|NULL|"},
      {4, "4|selected|selected|Green|NULL|NULL|"}, {5, "5|selected|selected|Green|NULL|NULL|"},
      {9, "5|selected|selected|Green|NULL|NULL|"},
  };
  OverrideFixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rating);
    ASSERT_TRUE(f.call([&](db::Connection& conn) {
      return set_user_rating(conn, f.photo, f.run, static_cast<std::uint8_t>(c.rating));
    }));
    EXPECT_EQ(f.user_columns(), c.want);
  }
  // No rating touched the automatic columns.
  EXPECT_EQ(f.automatic_columns(), "review|3|Blue|");
  // Each setter stamps user_updated_at.
  EXPECT_NE(f.cat.value("SELECT user_updated_at FROM photo_cull_results"), "NULL");
}

TEST(UserOverrides, LabelIsNormalisedKeepsTheRatingAndRefusesOtherKeys) {
  OverrideFixture f;
  // The rating is set to 5 first, so the label changes below can be seen to keep it.
  ASSERT_TRUE(f.call([&](db::Connection& c) { return set_user_rating(c, f.photo, f.run, 5); }));

  ASSERT_TRUE(f.call([&](db::Connection& c) { return set_user_label(c, f.photo, f.run, " REVIEW "); }));
  // The label review brings Blue even though the stored rating 5 would imply Green: a label does
  // not change the rating.
  EXPECT_EQ(f.user_columns(), "5|review|review|Blue|NULL|NULL|");
  ASSERT_TRUE(f.call([&](db::Connection& c) { return set_user_label(c, f.photo, f.run, "Rejected"); }));
  EXPECT_EQ(f.user_columns(), "5|rejected|rejected|Red|NULL|NULL|");

  // A tag key, but not a label a user may give.
  for (const char* refused : {"closed_eyes", " Closed_Eyes ", "", "picked"}) {
    // Tag keys that are not user labels, plus the empty string and "picked", are all refused.
    SCOPED_TRACE(refused);
    db::DbStatus s = f.call([&](db::Connection& c) { return set_user_label(c, f.photo, f.run, refused); });
    ASSERT_FALSE(s);
    std::string normalised = refused;
    // The error text shows the key after trimming and lower-casing.
    if (normalised == " Closed_Eyes ") normalised = "closed_eyes";
    EXPECT_EQ(s.error().text(), "sqlite: Invalid parameter name: " + normalised);
    // A refused label leaves the previous values in place.
    EXPECT_EQ(f.user_columns(), "5|rejected|rejected|Red|NULL|NULL|");
  }
}

TEST(UserOverrides, FlagIsNormalisedClearedOrRefused) {
  struct Case {
    const char* name;
    std::optional<std::string_view> flag;
    const char* want;  // user_flag|flag tag key|, or the error text
  };
  // Applied in order to one row: "Rejected" becomes flag_rejected, and unflagged, empty and
  // nullopt all clear to NULL.
  const Case cases[] = {
      {"picked", "picked", "picked|picked|"},
      {"Rejected", "Rejected", "flag_rejected|flag_rejected|"},
      {"unflagged", " Unflagged ", "NULL|NULL|"},
      {"flag_rejected", "flag_rejected", "flag_rejected|flag_rejected|"},
      {"empty", "", "NULL|NULL|"},
      {"PICKED", " PICKED\n", "picked|picked|"},
      {"none", std::nullopt, "NULL|NULL|"},
      {"maybe", " Maybe ", "sqlite: Invalid parameter name: maybe"},
      {"review", "review", "sqlite: Invalid parameter name: review"},
  };
  OverrideFixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = f.user_columns();
    db::DbStatus s = f.call([&](db::Connection& conn) { return set_user_flag(conn, f.photo, f.run, c.flag); });
    if (s) {
      // A flag never touches the rating, label or colour columns, which stay NULL because this
      // fixture never set them.
      EXPECT_EQ(f.user_columns(), "NULL|NULL|NULL|NULL|" + std::string(c.want));
    } else {
      EXPECT_EQ(s.error().text(), c.want);
      // On a refusal the row is as it was before the call.
      EXPECT_EQ(f.user_columns(), before);
    }
  }
}

// Two kinds of missing row: a photo with no row in the run, and a run with no row for the photo.
TEST(UserOverrides, EveryCallForAPhotoWithoutAResultRowFailsAndWritesNothing) {
  OverrideFixture f;
  const std::int64_t other_photo = f.cat.add_photo(f.album, "/photos/shoot/b.jpg");
  const std::int64_t other_run =
      f.cat.insert("INSERT INTO cull_runs (album_id, status) VALUES (?1, 'completed')", {f.album});
  struct Case {
    const char* name;
    std::int64_t photo;
    std::int64_t run;
  };
  for (const Case& c : {Case{"photo without a row", other_photo, f.run}, Case{"another run", f.photo, other_run}}) {
    SCOPED_TRACE(c.name);
    for (db::DbStatus s : {f.call([&](db::Connection& conn) { return set_user_rating(conn, c.photo, c.run, 4); }),
                           f.call([&](db::Connection& conn) { return set_user_label(conn, c.photo, c.run, "review"); }),
                           f.call([&](db::Connection& conn) { return set_user_flag(conn, c.photo, c.run, "picked"); })}) {
      ASSERT_FALSE(s);
      // Each of the three setters answers the same "no rows" error.
      EXPECT_EQ(s.error().text(), "sqlite: Query returned no rows");
    }
  }
  // No row is created for the missing pairs, and the existing one is untouched.
  EXPECT_EQ(f.user_columns(), "NULL|NULL|NULL|NULL|NULL|NULL|");
  EXPECT_EQ(f.cat.value("SELECT COUNT(*) FROM photo_cull_results"), "1");
}

}  // namespace
}  // namespace lumvane::cull

/*
 * Checks that query_checked_rows and CheckedRow check the storage class of each column. integer
 * accepts only Integer, optional_text accepts Text or Null, and optional_number accepts Real,
 * Integer or Null; an integer read this way comes back as a double. Any other class fails the
 * whole query with an error giving the column index, its alias and the accepted classes. A VALUES
 * list lets each case choose the stored types.
 */
#include "db/checked_row.h"

#include <gtest/gtest.h>

#include "db/catalogue_fixture.h"

namespace lumvane::db {
namespace {

struct Read {
  std::int64_t n = 0;
  std::optional<std::string> label;
  std::optional<double> number;
};

DbResult<std::vector<Read>> read_values(testing_fixture::Catalogue& cat, const std::string& values) {
  return with_conn(cat.db(), [&](Connection& conn) {
    // The aliases are the names that appear in the error text, as in "index 0 (n)".
    return query_checked_rows(conn, "SELECT column1 AS n, column2 AS label, column3 AS number FROM (VALUES " + values + ")",
                              {}, [](CheckedRow& row) {
                                return Read{row.integer(0), row.optional_text(1), row.optional_number(2)};
                              });
  });
}

TEST(CheckedRow, AcceptsEachColumnsStorageClassesAndRefusesAnyOther) {
  testing_fixture::Catalogue cat;
  auto ok = read_values(cat, "(1, 'a', 2.5), (2, NULL, 4), (3, 'c', NULL)");
  ASSERT_TRUE(ok) << ok.error().text();
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[1].label, std::nullopt);
  EXPECT_EQ((*ok)[1].number, 4.0);

  struct Case {
    const char* name;
    const char* values;
    const char* want;
  };
  const Case refused[] = {
      {"text in an integer column", "(1, 'a', 1.0), ('2', 'b', 1.0)",
       "sqlite: Invalid column type Text at index 0 (n), expected Integer"},
      {"null in a required column", "(NULL, 'a', 1.0)", "sqlite: Invalid column type Null at index 0 (n), expected Integer"},
      {"integer in a text column", "(1, 7, 1.0)", "sqlite: Invalid column type Integer at index 1 (label), expected Text or Null"},
      {"text in a number column", "(1, 'a', 'x')",
       "sqlite: Invalid column type Text at index 2 (number), expected Real, Integer or Null"},
  };
  // In the first case the first row is valid, yet the result is still an error, so no partial
  // vector comes back.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    auto r = read_values(cat, c.values);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.want);
  }
}

}  // namespace
}  // namespace lumvane::db

/*
 * Tests load_model_registry, which reads the catalogue's model_registry table into
 * ModelRegistryEntry rows in database order. It maps each licence text to a LicenseStatus and
 * turns NULL columns into empty optionals. The same file checks the text forms of ModelError and
 * the licence helpers.
 */
#include "cull/models/model_registry.h"

#include <gtest/gtest.h>

#include "cull/models/model_error.h"
#include "db/catalogue_fixture.h"

namespace lumvane::models {
namespace {

TEST(ModelRegistry, ReadsEveryRowWithItsLicenceInDatabaseOrder) {
  db::testing_fixture::Catalogue cat;
  // The catalogue fixture may seed rows; clearing the table makes these five the only ones read.
  cat.exec("DELETE FROM model_registry");
  cat.exec(
      "INSERT INTO model_registry (name, role, version, license_status, capabilities_json, file_path, sha256) VALUES "
      "('scene-a', 'scene', '2', 'approved', '{\"embed\":true}', 'scene.onnx', 'ab12'),"
      "('face-r', 'face', '1', 'research_only', NULL, NULL, NULL),"
      "('obj-c', 'object', '1', 'commercial_required', NULL, NULL, NULL),"
      "('gaze-x', 'gaze', '1', 'Approved', NULL, NULL, NULL)");
  // Inserted without license_status, so whatever the column default gives must still read as
  // Blocked.
  cat.exec("INSERT INTO model_registry (name, role, version) VALUES ('obj-d', 'object', '3')");

  auto rows = load_model_registry(cat.db());
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 5u);
  const auto& scene = (*rows)[0];
  EXPECT_GT(scene.id, 0);
  EXPECT_EQ(scene.name, "scene-a");
  EXPECT_EQ(scene.role, "scene");
  EXPECT_EQ(scene.version, "2");
  EXPECT_EQ(scene.license, LicenseStatus::Approved);
  EXPECT_EQ(scene.capabilities_json, "{\"embed\":true}");
  EXPECT_EQ(scene.file_path, "scene.onnx");
  EXPECT_EQ(scene.sha256, "ab12");
  EXPECT_EQ((*rows)[1].capabilities_json, std::nullopt);
  EXPECT_EQ((*rows)[1].file_path, std::nullopt);
  EXPECT_EQ((*rows)[1].sha256, std::nullopt);

  // Matching is exact: 'Approved' with a capital letter and the defaulted row both fall to
  // Blocked, like any text that is not a known status.
  const LicenseStatus want[] = {LicenseStatus::Approved, LicenseStatus::ResearchOnly,
                                LicenseStatus::CommercialRequired, LicenseStatus::Blocked, LicenseStatus::Blocked};
  for (std::size_t i = 0; i < rows->size(); ++i) {
    SCOPED_TRACE((*rows)[i].name);
    EXPECT_EQ((*rows)[i].license, want[i]);
  }
  // The description has the form "name license_status=text", which not_licensed then prefixes.
  EXPECT_EQ(ModelError::not_licensed(not_licensed_description((*rows)[1])).text(),
            "model not licensed for production: face-r license_status=research_only");
}

TEST(ModelRegistry, EmptyTableIsAnEmptyListAndAPoisonedLockIsAnError) {
  db::testing_fixture::Catalogue cat;
  cat.exec("DELETE FROM model_registry");
  auto rows = load_model_registry(cat.db());
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());

  // A callback that throws inside with_conn leaves the connection lock poisoned. The exception
  // propagates out of with_conn and is swallowed here so the test can go on.
  try {
    (void)db::with_conn(cat.db(), [](db::Connection&) -> db::DbStatus { throw std::runtime_error("boom"); });
  } catch (const std::runtime_error&) {
  }
  // After poisoning, the same load that just returned an empty list now reports the lock error
  // instead.
  rows = load_model_registry(cat.db());
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().text(), "database lock poisoned");
}

TEST(ModelError, TextFormsOfEachKind) {
  struct Case {
    ModelError error;
    std::string want;
  };
  const Case cases[] = {
      {ModelError::other("ort empty output"), "ort empty output"},
      {ModelError::not_licensed("x license_status=blocked"), "model not licensed for production: x license_status=blocked"},
      {ModelError::missing_file("/m/scene.onnx"), "model file missing: /m/scene.onnx"},
      {ModelError::unsupported_capability("embed"), "unsupported capability: embed"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.text(), c.want);
  EXPECT_EQ(license_status_text(LicenseStatus::CommercialRequired), "commercial_required");
  EXPECT_EQ(parse_license_status("research_only"), LicenseStatus::ResearchOnly);
  // A trailing space is not trimmed, so "approved " is Blocked.
  EXPECT_EQ(parse_license_status("approved "), LicenseStatus::Blocked);
}

}  // namespace
}  // namespace lumvane::models

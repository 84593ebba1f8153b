/*
 * Turns one entry of the model table into a verified file on disk. Every public flow first refuses
 * a spec without a 64-hex-digit pinned digest, then reuses a file that already verifies, and only
 * then fills a staging file under the download temp folder by seeding or downloading. Seeded and
 * downloaded files pass through the same verify_model_file check against the pinned digest and
 * minimum size. A staged file that fails that check is deleted before the mismatch text is
 * returned. All flows but ensure_downloaded_model then move the staged file to its final place
 * with install_downloaded_model.
 */
#include "cull/models/model_ensure.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "base/debug_log.h"
#include "base/file_io.h"
#include "cull/models/model_files.h"
#include "cull/models/model_paths.h"

namespace lumvane::models {

namespace fs = std::filesystem;

namespace {

// A space and a horizontal ellipsis, appended to the "downloading" log lines.
const char* const kEllipsis = " \u2026";

// Checked up front because verify_model_file with an empty expected digest accepts any file that
// has no disagreeing sidecar; with this check, every flow compares against a real digest.
Status require_pinned_digest(const ModelFileSpec& spec) {
  if (is_sha256_hex(spec.expected_sha256)) return Status::ok();
  return Error{"no pinned digest for " + spec.label};
}

// The same staging_name directly under models_dir is where ensure_downloaded_model looks for an
// earlier kept copy, and what seed_or_download_models clears after a download.
fs::path staging_path(const fs::path& app_data_dir, const ModelFileSpec& spec) {
  return model_download_temp_path(app_data_dir) / spec.staging_name;
}

// Errors are ignored: the file is usually absent, and a leftover file is overwritten or
// re-verified later anyway.
void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Deletes the staged file and gives the mismatch text with its digest.
Error reject_staged_file(const ModelFileSpec& spec, const fs::path& staged) {
  // The digest is taken before the file is deleted so the message shows what actually arrived; if
  // hashing fails, "got" is empty.
  auto got = sha256_file_hex(staged);
  remove_quietly(staged);
  return Error{digest_mismatch_text(spec.label, spec.expected_sha256, got ? *got : std::string())};
}

// Where a developer machine may already hold the file: scene and object only.
std::vector<fs::path> seed_candidates(const ModelStoreConfig& config, const ModelFileSpec& spec) {
  // Order matters because copy_first_seed takes the first candidate that verifies. For the scene
  // model the environment variable comes before the tools/artifacts path; any alias key other than
  // scene or object gets an empty list and so always downloads.
  std::vector<fs::path> out;
  if (spec.alias_key == "scene") {
    if (const char* env = std::getenv("LUMVANE_DINO_ONNX")) out.emplace_back(env);
    if (!config.seed_dir.empty()) out.push_back(config.seed_dir / ".." / "tools" / "artifacts" / spec.remote_name);
  } else if (spec.alias_key == "object" && !config.seed_dir.empty()) {
    out.push_back(config.seed_dir / spec.remote_name);
  }
  return out;
}

// Copies the first acceptable candidate to `staged`; true when one was copied.
bool copy_first_seed(const ModelStoreConfig& config, const ModelFileSpec& spec, const fs::path& staged) {
  // Each candidate is checked against the pinned digest and minimum size before copying. A failure
  // to create the folder or to copy moves on to the next candidate instead of ending the flow.
  for (const auto& candidate : seed_candidates(config, spec)) {
    if (!verify_model_file(candidate, spec.expected_sha256, spec.min_size)) continue;
    std::error_code ec;
    fs::create_directories(staged.parent_path(), ec);
    if (ec) continue;
    fs::copy_file(candidate, staged, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      base::push_debug_log("[models] seed copy failed " + candidate.string() + " -> " + staged.string() + ": " +
                           base::io_error(ec.value()).message);
      continue;
    }
    base::push_debug_log("[models] seeded " + spec.label + " from " + candidate.string());
    return true;
  }
  return false;
}

Status download_spec(const ModelStoreConfig& config, const ModelFileSpec& spec, const fs::path& staged) {
  base::push_debug_log("[models] downloading " + spec.label + kEllipsis);
  // spec.size is passed as max_bytes, so a body longer than the manifest size is cut off and not
  // retried.
  return download_to(config.download, config.url_for(spec), staged, spec.size);
}

}  // namespace

std::string digest_mismatch_text(const std::string& label, const std::string& expected, const std::string& got) {
  return "digest mismatch for " + label + ": expected " + expected + ", got " + got;
}

Result<fs::path> seed_or_download_models(const ModelStoreConfig& config, const fs::path& app_data_dir,
                                         const ModelFileSpec& spec) {
  auto alias = lookup_model_alias(spec.alias_key);
  if (!alias) return Error{"no model alias for " + spec.label};
  if (Status s = require_pinned_digest(spec); !s) return s.error();
  const std::string& expected = spec.expected_sha256;
  auto installed = resolve_installed_model(app_data_dir, *alias, expected, spec.min_size);
  if (!installed) return installed.error();
  // An installed file, or one just migrated from its earlier flat name, ends the call without any
  // copy or download.
  if (*installed) return **installed;

  const fs::path staged = staging_path(app_data_dir, spec);
  const fs::path target = model_alias_path(models_dir(app_data_dir), *alias);
  // A staged file left by an earlier run is removed, so seeding and downloading always start from
  // an empty staging path.
  remove_quietly(staged);

  bool seeded = copy_first_seed(config, spec, staged);
  // The copy is checked again because it can differ from the candidate checked before copying; a
  // staged copy that fails is removed and the flow falls through to a download.
  if (seeded && !verify_model_file(staged, expected, spec.min_size)) {
    remove_quietly(staged);
    seeded = false;
  }
  if (!seeded) {
    if (Status s = download_spec(config, spec, staged); !s) return s.error();
    // A mismatching download is deleted and reported; it is never installed.
    if (!verify_model_file(staged, expected, spec.min_size)) return reject_staged_file(spec, staged);
  }
  if (Status s = install_downloaded_model(staged, target); !s) return s.error();
  // Only after a download are the staged file's sidecar and the leftover copy under models_dir
  // removed; a seeded install leaves them alone.
  if (!seeded) {
    remove_quietly(sidecar_path(staged));
    remove_model_file(models_dir(app_data_dir) / spec.staging_name);
  }
  base::push_debug_log("[models] ready " + spec.label + (seeded ? " (seeded)" : ""));
  return target;
}

Result<fs::path> ensure_downloaded_model(const ModelStoreConfig& config, const fs::path& app_data_dir,
                                         const ModelFileSpec& spec) {
  // Unlike the other flows there is no alias: the result stays at its staging path, and nothing is
  // installed under models_dir.
  if (Status s = require_pinned_digest(spec); !s) return s.error();
  const std::string& expected = spec.expected_sha256;
  const fs::path staged = staging_path(app_data_dir, spec);
  if (verify_model_file(staged, expected, spec.min_size)) return staged;

  const fs::path earlier = models_dir(app_data_dir) / spec.staging_name;
  // A verifying copy at the earlier place is moved into staging rather than fetched again.
  if (verify_model_file(earlier, expected, spec.min_size)) {
    if (Status s = install_downloaded_model(earlier, staged); !s) return s.error();
    return staged;
  }
  // Reached only when the staged file failed verification or is absent, so it is removed before
  // the download writes there.
  remove_quietly(staged);
  if (Status s = download_spec(config, spec, staged); !s) return s.error();
  if (!verify_model_file(staged, expected, spec.min_size)) return reject_staged_file(spec, staged);
  base::push_debug_log("[models] ready " + spec.label + " (archive)");
  return staged;
}

// Segmentation has no seed source, so it goes straight from the installed check to a download.
Result<fs::path> ensure_model_file(const ModelStoreConfig& config, const fs::path& app_data_dir) {
  auto spec = config.spec_for(kSegmentationLabel);
  if (!spec) return spec.error();
  auto alias = lookup_model_alias(spec->alias_key);
  if (!alias) return Error{"no alias registered for stem '" + spec->alias_key + "'"};
  if (Status s = require_pinned_digest(*spec); !s) return s.error();
  auto installed = resolve_installed_model(app_data_dir, *alias, spec->expected_sha256, spec->min_size);
  if (!installed) return installed.error();
  if (*installed) return **installed;

  const fs::path staged = staging_path(app_data_dir, *spec);
  remove_quietly(staged);
  if (Status s = download_spec(config, *spec, staged); !s) return s.error();
  if (!verify_model_file(staged, spec->expected_sha256, spec->min_size)) {
    remove_quietly(staged);
    // The retry calls download_to directly, so it logs no "downloading" line. Because download_to
    // makes up to six attempts itself, the two calls together make up to twelve network attempts.
    base::push_debug_log("[models] " + spec->label + " digest mismatch, retrying once");
    if (Status s = download_to(config.download, config.url_for(*spec), staged, spec->size); !s) return s.error();
    if (!verify_model_file(staged, spec->expected_sha256, spec->min_size)) return reject_staged_file(*spec, staged);
  }
  const fs::path target = model_alias_path(models_dir(app_data_dir), *alias);
  if (Status s = install_downloaded_model(staged, target); !s) return s.error();
  base::push_debug_log("[models] ready " + spec->label);
  return target;
}

Status ensure_expression_model(const ModelStoreConfig& config, const fs::path& app_data_dir) {
  auto spec = config.spec_for(kExpressionLabel);
  if (!spec) return spec.error();
  if (Status s = require_pinned_digest(*spec); !s) return s;
  const fs::path target = expression_model_path(app_data_dir);
  if (verify_installed_model(target, spec->expected_sha256, spec->min_size)) return Status::ok();

  const fs::path staged = staging_path(app_data_dir, *spec);
  remove_quietly(staged);
  if (!config.seed_dir.empty()) {
    fs::path seed = config.seed_dir / ".." / ".." / "expression-harness" / "models" / "weights" / "enet_b2_8.onnx";
    if (verify_model_file(seed, spec->expected_sha256, spec->min_size)) {
      std::error_code ec;
      fs::create_directories(staged.parent_path(), ec);
      // The copy is skipped when folder creation fails. Either error ends the call; unlike
      // copy_first_seed, nothing falls back to a download.
      if (!ec) fs::copy_file(seed, staged, fs::copy_options::overwrite_existing, ec);
      if (ec) return base::io_error(ec.value());
      if (Status s = install_downloaded_model(staged, target); !s) return s;
      base::push_debug_log("[models] expression seeded from " + seed.string());
      return Status::ok();
    }
  }
  base::push_debug_log(std::string("[models] downloading expression enet_b2_8") + kEllipsis);
  if (Status s = download_to(config.download, config.url_for(*spec), staged, spec->size); !s) return s;
  std::error_code ec;
  // The size is checked before the digest so a missing or short download gets its own message. A
  // short file is removed; a missing one needs no removal.
  auto size = fs::file_size(staged, ec);
  if (ec) return Error{"expression download missing"};
  if (size < spec->min_size) {
    remove_quietly(staged);
    return Error{"expression download too small"};
  }
  if (!verify_model_file(staged, spec->expected_sha256, spec->min_size)) return reject_staged_file(*spec, staged);
  if (Status s = install_downloaded_model(staged, target); !s) return s;
  base::push_debug_log("[models] ready expression/enet_b2_8.onnx");
  return Status::ok();
}

}  // namespace lumvane::models

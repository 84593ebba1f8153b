/*
 * Hashes, checks and moves model files with POSIX calls and the OpenSSL EVP digest interface.
 * sha256_file_hex underlies write_sha256_sidecar and verify_model_file. verify_model_file is in
 * turn wrapped by verify_installed_model, which resolve_installed_model uses before migrating an
 * earlier flat file. install_downloaded_model tries a single rename and, when that fails, falls
 * back to copy_then_rename, so the destination is replaced in one rename step either way.
 * File-system failures are returned as base::io_error built from errno or the error code.
 */
#include "cull/models/model_files.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/debug_log.h"
#include "base/file_io.h"
#include "base/hex.h"
#include "base/unicode_case.h"
#include "base/unicode_trim.h"

namespace lumvane::models {

namespace fs = std::filesystem;

namespace {

// Lets the unique_ptr free the digest context on every return path of sha256_file_hex, read errors
// included.
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Copies to a temporary name beside `dest`, then renames it over `dest`.
Status copy_then_rename(const fs::path& source, const fs::path& dest) {
  // The temporary file sits beside dest so the final rename stays on dest's file system; the fixed
  // suffix means a leftover from an earlier failed install is simply overwritten.
  fs::path tmp = dest.string() + ".install-tmp";
  std::error_code ec;
  fs::copy_file(source, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return base::io_error(ec.value());
  }
  if (::rename(tmp.c_str(), dest.c_str()) != 0) {
    // errno is saved first because fs::remove may change it.
    int err = errno;
    fs::remove(tmp, ec);
    return base::io_error(err);
  }
  return Status::ok();
}

}  // namespace

fs::path sidecar_path(const fs::path& file) { return fs::path(file.string() + ".sha256"); }

// 64 hex digits decode to 32 bytes, the SHA-256 length; from_hex rejects any non-hex character.
bool is_sha256_hex(const std::string& text) { return text.size() == 64 && base::from_hex(text).has_value(); }

Result<std::string> sha256_file_hex(const fs::path& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return base::io_error(errno);
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return Error{"sha256 unavailable"};
  // One 64 KiB buffer is reused for each read; a read interrupted by a signal (EINTR) is retried
  // rather than treated as an error.
  std::string buf(65536, '\0');
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::io_error(errno);
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // For SHA-256, len comes back as 32, so the hex text has 64 characters.
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  return base::to_hex(std::string_view(reinterpret_cast<const char*>(digest), len));
}

Status write_sha256_sidecar(const fs::path& path) {
  auto digest = sha256_file_hex(path);
  if (!digest) return digest.error();
  // O_TRUNC replaces an older, longer sidecar completely; the 0644 mode applies only when the file
  // is created.
  base::UniqueFd fd(::open(sidecar_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return base::io_error(errno);
  if (Status s = base::write_all(fd.get(), *digest); !s) return s;
  // The close status is returned so that an error reported at close is not lost.
  return fd.close();
}

bool verify_model_file(const fs::path& path, const std::string& expected, uint64_t min_size) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  // A file below min_size is rejected before any hashing, so a 10-byte file checked against a
  // min_size of 11 costs only a stat.
  if (ec || size < min_size) return false;
  if (!expected.empty()) {
    auto digest = sha256_file_hex(path);
    return digest && base::equals_ignoring_ascii_case(*digest, expected);
  }
  fs::path sidecar = sidecar_path(path);
  // Without a pinned digest the sidecar is advisory: a missing or unreadable sidecar, or a file
  // that cannot be hashed, all count as a pass.
  if (!fs::is_regular_file(sidecar, ec)) return true;
  auto text = base::read_utf8_file(sidecar);
  if (!text) return true;
  auto digest = sha256_file_hex(path);
  if (!digest) return true;
  // The sidecar text is trimmed, so a trailing newline in a hand-written sidecar still matches.
  return base::equals_ignoring_ascii_case(std::string(base::trim_unicode_whitespace(*text)), *digest);
}

bool verify_installed_model(const fs::path& path, const std::string& expected, uint64_t min_size) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && verify_model_file(path, expected, min_size);
}

bool model_file_present(const fs::path& path, uint64_t min_size) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  auto size = fs::file_size(path, ec);
  return !ec && size >= min_size;
}

void remove_model_file(const fs::path& path) {
  std::error_code ec;
  // symlink_status keeps a symbolic link at path, and its target, from being removed; the sidecar
  // is removed either way.
  if (fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
  fs::remove(sidecar_path(path), ec);
}

Status install_downloaded_model(const fs::path& source, const fs::path& dest) {
  std::error_code ec;
  if (dest.has_parent_path()) {
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return base::io_error(ec.value());
  }
  // The paths are compared lexically, so "models/./a" and "models/a" count as the same path and
  // nothing is moved.
  if (source.lexically_normal() == dest.lexically_normal()) return Status::ok();
  // rename(2) replaces the target in one step: there is no moment without a model.
  if (::rename(source.c_str(), dest.c_str()) == 0) return Status::ok();
  if (Status s = copy_then_rename(source, dest); !s) return s;
  // fs::remove returns false without an error when the source has already vanished; that case is
  // reported as ENOENT.
  if (!fs::remove(source, ec) || ec) return base::io_error(ec ? ec.value() : ENOENT);
  return Status::ok();
}

Result<std::optional<fs::path>> resolve_installed_model(const fs::path& app_data_dir, const ModelAlias& alias,
                                                        const std::string& expected, uint64_t min_size) {
  fs::path models = models_dir(app_data_dir);
  fs::path installed = model_alias_path(models, alias);
  if (verify_installed_model(installed, expected, min_size)) return std::optional<fs::path>(installed);
  fs::path earlier = models / alias.earlier_flat_name;
  // An empty optional means "not installed" and is distinct from an error, which the callers treat
  // as a reason to seed or download.
  if (!verify_installed_model(earlier, expected, min_size)) return std::optional<fs::path>();
  if (Status s = install_downloaded_model(earlier, installed); !s) return s.error();
  // The earlier file has already been renamed or removed by this point, so this mainly clears its
  // sidecar.
  remove_model_file(earlier);
  base::push_debug_log("[models] migrated -> " + alias.folder + "/" + alias.stem + ".model");
  return std::optional<fs::path>(installed);
}

}  // namespace lumvane::models

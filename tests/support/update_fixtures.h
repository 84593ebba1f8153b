// What the updater's tests are made of: minisign key pairs and signatures
// made by Debian's minisign, zip packages written with libzip, an install
// layout in a temporary folder, and a loopback server for the manifest and
// the package.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "support/files.h"
#include "support/loopback_server.h"
#include "support/tool_output.h"

namespace lumvane::testing {

inline constexpr const char* kMinisign = "/usr/bin/minisign";

// A key pair that minisign made (unencrypted), in `dir`.
class MinisignKey {
 public:
  MinisignKey(const std::filesystem::path& dir, const std::string& name)
      : public_file_(dir / (name + ".pub")), secret_file_(dir / (name + ".key")) {
    tool_output({kMinisign, "-G", "-W", "-f", "-p", public_file_.string(), "-s", secret_file_.string()});
  }
  // A pair that exists (the build's development pair).
  static MinisignKey existing(std::filesystem::path public_file, std::filesystem::path secret_file) {
    return MinisignKey(std::move(public_file), std::move(secret_file), 0);
  }

  // The build setting's form: Base64 of the public-key file.
  std::string setting() const { return base::base64_encode(read_file(public_file_)); }

  // The text of minisign's signature of `file`.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment, bool legacy = false) const {
    const std::filesystem::path out = file.string() + ".sig-" + std::to_string(++signatures_);
    std::vector<std::string> argv = {kMinisign, "-S", "-s", secret_file_.string(), "-m", file.string(),
                                     "-x", out.string(), "-t", trusted_comment};
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    tool_output(argv);
    std::string text = read_file(out);
    std::filesystem::remove(out);
    return text;
  }

  std::string sign_text(const std::filesystem::path& scratch, const std::string& bytes,
                        const std::string& trusted_comment, bool legacy = false) const {
    write_file(scratch, bytes);
    return sign(scratch, trusted_comment, legacy);
  }

 private:
  MinisignKey(std::filesystem::path public_file, std::filesystem::path secret_file, int)
      : public_file_(std::move(public_file)), secret_file_(std::move(secret_file)) {}

  std::filesystem::path public_file_;
  std::filesystem::path secret_file_;
  mutable int signatures_ = 0;
};

struct ZipItem {
  std::string name;
  std::string bytes;
  mode_t mode = S_IFREG | 0644;  // type and permission bits, as a Unix zip records them
};

// Writes a zip of `items` in order; a name ending in "/" is a folder.
inline void write_zip(const std::filesystem::path& path, const std::vector<ZipItem>& items) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open failed");
  for (const ZipItem& item : items) {
    zip_int64_t index = -1;
    if (!item.name.empty() && item.name.back() == '/') {
      index = zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(archive, item.bytes.data(), item.bytes.size(), 0);
      index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0) zip_source_free(source);
    }
    if (index < 0) throw std::runtime_error("zip entry refused: " + item.name);
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(item.mode) << 16);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

// A small program standing in for an installed version: it writes one JSON
// line with its version, its arguments and LUMVANE_RESTART_PROBE, then ends.
inline std::string stand_in_program(const std::string& version) {
  return "#!/bin/sh\n"
         "printf '{\"ran\":\"%s\",\"args\":\"%s\",\"probe\":\"%s\"}\\n' '" +
         version + "' \"$*\" \"$LUMVANE_RESTART_PROBE\"\n";
}

// An installed layout under `prefix`: lib/lumvane/<version>/lumvaneai for
// each version (the stand-in program), `current` naming `current_version`,
// and bin/lumvaneai through it.
inline std::filesystem::path make_install_layout(const std::filesystem::path& prefix,
                                                 const std::vector<std::string>& versions,
                                                 const std::string& current_version) {
  namespace fs = std::filesystem;
  const fs::path versions_dir = prefix / "lib" / "lumvane";
  for (const std::string& v : versions) {
    fs::create_directories(versions_dir / v);
    write_file(versions_dir / v / "lumvaneai", stand_in_program(v));
    fs::permissions(versions_dir / v / "lumvaneai", fs::perms(0755));
  }
  fs::create_directory_symlink(current_version, versions_dir / "current");
  fs::create_directories(prefix / "bin");
  fs::create_symlink("../lib/lumvane/current/lumvaneai", prefix / "bin" / "lumvaneai");
  return versions_dir;
}

// A signed manifest and its package, served on loopback.
class UpdateServer {
 public:
  // Serves `/latest.json`, `/latest.json.minisig` (unless empty) and `/package.zip`.
  void publish(std::string manifest, std::string manifest_signature, std::string package) {
    std::lock_guard lock(mu_);
    manifest_ = std::move(manifest);
    manifest_signature_ = std::move(manifest_signature);
    package_ = std::move(package);
  }
  void start() {
    auto serve = [this](std::string UpdateServer::*field) {
      return [this, field](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mu_);
        if ((this->*field).empty()) {
          res.status = 404;
          return;
        }
        res.set_content(this->*field, "application/octet-stream");
      };
    };
    server_.server().Get("/latest.json", serve(&UpdateServer::manifest_));
    server_.server().Get("/latest.json.minisig", serve(&UpdateServer::manifest_signature_));
    server_.server().Get("/package.zip", serve(&UpdateServer::package_));
    server_.start();
  }
  std::string manifest_url() const { return server_.url("/latest.json"); }
  std::string package_url() const { return server_.url("/package.zip"); }

 private:
  LoopbackServer server_;
  std::mutex mu_;
  std::string manifest_, manifest_signature_, package_;
};

// A manifest's text offering `version` with the package's URL, size and signature.
inline std::string manifest_text(const std::string& version, const std::string& package_url,
                                 std::size_t package_size, const std::string& package_signature,
                                 const std::string& notes = "## Faster culls\n- One\n- Two") {
  return nlohmann::json{{"version", version},
                        {"date", "2025-11-02T10:00:00Z"},
                        {"notes", notes},
                        {"package", {{"url", package_url}, {"size", package_size}, {"signature", package_signature}}}}
      .dump();
}

}  // namespace lumvane::testing

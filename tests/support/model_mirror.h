// A model mirror on loopback: serves named files under /models/, counts the
// requests per name, and builds a ModelStoreConfig that fetches from it with
// a recorded, non-sleeping back-off.
#pragma once

#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/debug_log.h"
#include "base/file_io.h"
#include "base/hex.h"
#include "cull/models/model_store_config.h"
#include "support/loopback_server.h"

namespace lumvane::testing {

inline std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  return base::to_hex(std::string_view(reinterpret_cast<const char*>(digest), len));
}

// Distinct, incompressible-looking bytes of a given size.
inline std::string model_bytes(size_t size, unsigned seed) {
  std::string out(size, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return out;
}

// Writes a file, creating its folders; throws when it cannot.
inline void write_model_file(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  if (!base::write_private_file_atomically(p, bytes)) throw std::runtime_error("cannot write " + p.string());
}

// True when the debug log holds exactly this line.
inline bool debug_log_has(const std::string& line) {
  for (const auto& e : base::get_debug_logs())
    if (e.message == line) return true;
  return false;
}

class ModelMirror {
 public:
  ModelMirror() {
    server_.server().Get("/models/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::string name = req.matches[1];
      std::lock_guard lock(mu_);
      ++requests_[name];
      auto queue = sequences_.find(name);
      if (queue != sequences_.end() && !queue->second.empty()) {
        std::string body = queue->second.front();
        if (queue->second.size() > 1) queue->second.erase(queue->second.begin());
        res.set_content(body, "application/octet-stream");
        return;
      }
      auto it = files_.find(name);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    server_.start();
  }

  void put(const std::string& name, std::string bytes) {
    std::lock_guard lock(mu_);
    files_[name] = std::move(bytes);
  }
  // Answers successive requests with these bodies, repeating the last.
  void put_sequence(const std::string& name, std::vector<std::string> bodies) {
    std::lock_guard lock(mu_);
    sequences_[name] = std::move(bodies);
  }
  int requests(const std::string& name) {
    std::lock_guard lock(mu_);
    return requests_[name];
  }
  int total_requests() {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& [name, count] : requests_) n += count;
    return n;
  }
  std::string base_url() const { return server_.url("/models/"); }
  httplib::Server& server() { return server_.server(); }

  // A config fetching from this mirror; waits are recorded, never slept.
  models::ModelStoreConfig config(models::ModelManifest manifest) {
    auto config = models::make_model_store_config(std::move(manifest), base_url());
    config.download.sleep = [this](std::chrono::milliseconds ms) {
      std::lock_guard lock(mu_);
      waits_.push_back(ms.count());
    };
    return config;
  }
  std::vector<long> waits() {
    std::lock_guard lock(mu_);
    return waits_;
  }

 private:
  std::mutex mu_;
  // Guarded by mu_.
  std::map<std::string, std::string> files_;
  std::map<std::string, std::vector<std::string>> sequences_;
  std::map<std::string, int> requests_;
  std::vector<long> waits_;
  LoopbackServer server_;  // last: stopped first, before the maps it reads
};

}  // namespace lumvane::testing

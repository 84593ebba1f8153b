/*
 * Writes, reads and clears the bridge file that names the agent endpoint. Writing builds the JSON
 * text by hand in a fixed key order and stores it through a private atomic file write. Reading
 * parses strictly: the content must be an array of five values or an object holding the five keys.
 * Duplicate top-level keys are rejected and each number must fit its field's width. The result
 * must then name protocol 1, the loopback host, a non-zero port and a non-empty token. The removal
 * helpers read the file back and use its pid and validity to decide whether to delete it.
 */
#include "agent/bridge_file.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/file_io.h"

namespace lumvane::agent {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Accepts any non-negative JSON integer, then checks that it fits T. For example, a port of 70000
// exceeds 65535 and throws, and -1 throws the type error.
template <class T>
T read_width(const json& v, const char* key) {
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
    throw std::runtime_error(std::string("invalid type for `") + key + "`, expected an unsigned integer");
  auto u = v.get<std::uint64_t>();
  if (u > std::numeric_limits<T>::max())
    throw std::runtime_error(std::string("number out of range for `") + key + "`");
  return static_cast<T>(u);
}

std::string read_text(const json& v, const char* key) {
  if (!v.is_string()) throw std::runtime_error(std::string("invalid type for `") + key + "`, expected a string");
  return v.get<std::string>();
}

BridgeEndpoint parse_endpoint(const std::string& text) {
  // Duplicate keys in the top-level object are an error; nlohmann would keep the last.
  std::set<std::string> seen;
  // Only keys at depth 1 are tracked, so repeated keys inside nested values are left to nlohmann;
  // the throw aborts parsing and is caught in read_bridge_file.
  json::parser_callback_t track = [&seen](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1) {
      if (!seen.insert(parsed.get<std::string>()).second)
        throw std::runtime_error("duplicate field `" + parsed.get<std::string>() + "`");
    }
    return true;
  };
  json doc = json::parse(text, track);
  static const char* keys[] = {"protocolVersion", "pid", "host", "port", "token"};
  const json* fields[5];
  // In the array form the values are positional, in the order of keys.
  if (doc.is_array()) {
    if (doc.size() != 5) throw std::runtime_error("invalid length " + std::to_string(doc.size()) + ", expected 5 elements");
    for (int i = 0; i < 5; ++i) fields[i] = &doc[i];
  } else if (doc.is_object()) {
    // In the object form any keys beyond the five are ignored.
    for (int i = 0; i < 5; ++i) {
      auto it = doc.find(keys[i]);
      if (it == doc.end()) throw std::runtime_error(std::string("missing field `") + keys[i] + "`");
      fields[i] = &*it;
    }
  } else {
    throw std::runtime_error("invalid type, expected struct BridgeEndpoint");
  }
  BridgeEndpoint e;
  e.protocol_version = read_width<std::uint32_t>(*fields[0], keys[0]);
  e.pid = read_width<std::uint32_t>(*fields[1], keys[1]);
  e.host = read_text(*fields[2], keys[2]);
  e.port = read_width<std::uint16_t>(*fields[3], keys[3]);
  e.token = read_text(*fields[4], keys[4]);
  return e;
}

}  // namespace

Status write_bridge_file(const fs::path& path, const BridgeEndpoint& endpoint) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return Error{"create agent dir: " + ec.message()};
  // Numbers are written with to_string and strings through dump, so the host and token come out
  // quoted and escaped.
  std::string body = "{\n  \"protocolVersion\": " + std::to_string(endpoint.protocol_version) +
                     ",\n  \"pid\": " + std::to_string(endpoint.pid) +
                     ",\n  \"host\": " + json(endpoint.host).dump() +
                     ",\n  \"port\": " + std::to_string(endpoint.port) +
                     ",\n  \"token\": " + json(endpoint.token).dump() + "\n}";
  // It holds a token: owner-only, and never seen half written.
  if (auto written = base::write_private_file_atomically(path, body); !written)
    return Error{"write agent endpoint: " + written.message()};
  return Status::ok();
}

Result<BridgeEndpoint> read_bridge_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // errno is read right after the failed open, so the message reflects that failure.
  if (!in) return Error{"read agent endpoint: " + std::string(std::strerror(errno))};
  std::ostringstream buf;
  buf << in.rdbuf();
  BridgeEndpoint e;
  try {
    e = parse_endpoint(buf.str());
  } catch (const std::exception& ex) {
    return Error{std::string("agent endpoint is not valid: ") + ex.what()};
  }
  // These checks run only after parsing has succeeded, so a malformed file reports a parse error
  // rather than one of these.
  if (e.protocol_version != 1)
    return Error{"agent endpoint protocol " + std::to_string(e.protocol_version) + " is not supported"};
  if (e.host != "127.0.0.1") return Error{"agent endpoint host is not loopback"};
  // A zero port or an empty token still parses, but it is refused here.
  if (e.token.empty() || e.port == 0) return Error{"agent endpoint is incomplete"};
  return e;
}

void remove_bridge_file(const fs::path& folder) {
  std::error_code ec;
  fs::path file = folder / kBridgeFileName;
  // Only a regular file is removed; a missing path or a directory of that name is left alone.
  if (fs::is_regular_file(file, ec)) fs::remove(file, ec);
}

void remove_own_bridge_file(const fs::path& folder) {
  auto endpoint = read_bridge_file(folder / kBridgeFileName);
  // A file that fails to read or validate is removed as well, since it can name no live process.
  if (!endpoint || endpoint->pid == static_cast<std::uint32_t>(::getpid())) remove_bridge_file(folder);
}

void remove_stale_bridge_file(const fs::path& folder) {
  auto endpoint = read_bridge_file(folder / kBridgeFileName);
  // A pid of 0 names no process, so such a file is treated like an unreadable one.
  if (!endpoint || endpoint->pid == 0) {
    remove_bridge_file(folder);
    return;
  }
  auto pid = static_cast<pid_t>(endpoint->pid);
  // This process's own file is kept.
  if (pid == ::getpid()) return;
  // A pid beyond pid_t's range cannot name a process.
  if (pid <= 0) {
    remove_bridge_file(folder);
    return;
  }
  // Signal 0 only probes whether the process exists; ESRCH or any other error falls through to
  // removal.
  if (::kill(pid, 0) == 0 || errno == EPERM) return;  // alive (EPERM: someone else's)
  remove_bridge_file(folder);
}

}  // namespace lumvane::agent

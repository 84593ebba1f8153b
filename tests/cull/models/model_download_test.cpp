/*
 * Tests download_to, which fetches a model address into a destination path with retries and
 * backoff, and base::http_download, the client under it. DownloadOptions carries injectable hooks.
 * RecordedWaits replaces the sleep with one that only records each requested delay, so the backoff
 * table is checked without waiting. A transport hook lets a test choose, per attempt, between the
 * real client and one run under a seccomp filter that refuses connect(2). Loopback servers and a
 * model mirror serve bodies that are whole, cut off, stalled or oversized. The tests check
 * messages, attempt counts, recorded waits, and that no .partial file is left.
 */
#include "cull/models/model_download.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <thread>

#include "base/file_io.h"
#include "support/loopback_port.h"
#include "support/model_mirror.h"
#include "support/temp_dir.h"

namespace lumvane::models {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::TempDir;

// For the cases where the body's size plays no part.
constexpr std::uint64_t kAnySize = std::uint64_t{1} << 30;

// options() captures this, so the RecordedWaits must outlive every DownloadOptions it hands out;
// ms keeps the delays in call order.
struct RecordedWaits {
  std::vector<long> ms;
  DownloadOptions options() {
    DownloadOptions o;
    o.sleep = [this](std::chrono::milliseconds d) { ms.push_back(d.count()); };
    return o;
  }
};

// Points at a loopback port with no listener, so each attempt fails with a connection error rather
// than an HTTP status.
std::string closed_port_url() {
  return "http://127.0.0.1:" + std::to_string(testing::free_loopback_port()) + "/models/scene.onnx";
}

// Runs the real client on a thread whose connect(2) the kernel refuses with
// EPERM, as a firewall does.
std::optional<base::DownloadFailure> download_with_connect_forbidden(const base::HttpDownloadRequest& request,
                                                                    const base::HttpBodySink& sink) {
  std::optional<base::DownloadFailure> out;
  // A seccomp filter binds only the thread that installs it, so the filter goes on a fresh thread
  // and the rest of the test process can still connect.
  std::thread t([&] {
    // Loads the syscall number; for connect it returns EPERM, and every other syscall is allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_connect, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // The kernel requires no_new_privs before an unprivileged process may install a filter.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      // If the filter cannot be installed, the attempt reports a refused failure with this text
      // instead of running the client.
      out = base::DownloadFailure{base::DownloadFailureKind::kRefused, "seccomp unavailable"};
      return;
    }
    out = base::http_download(request, sink);
  });
  // Joined before returning, because the thread writes out through a reference capture.
  t.join();
  return out;
}

TEST(DownloadTo, NotFoundMakesExactlyOneRequestAndNoWait) {
  TempDir dir;
  testing::ModelMirror mirror;
  RecordedWaits waits;
  DownloadOptions options = waits.options();
  std::string url = mirror.base_url() + "missing.onnx";
  Status s = download_to(options, url, dir / "out.onnx", kAnySize);
  // A 404 is final: the message names the status and address, and no retry follows.
  EXPECT_EQ(s.message(), "download failed: HTTP status 404 for url (" + url + ")");
  EXPECT_EQ(mirror.requests("missing.onnx"), 1);
  EXPECT_TRUE(waits.ms.empty());
  EXPECT_FALSE(fs::exists(dir / "out.onnx.partial"));
}

// Six attempts leave five gaps, so the recorded waits are exactly the five backoff steps in order.
TEST(DownloadTo, RefusedConnectionIsTriedSixTimesWithTheBackoffTable) {
  TempDir dir;
  RecordedWaits waits;
  DownloadOptions options = waits.options();
  std::string url = closed_port_url();
  Status s = download_to(options, url, dir / "out.onnx", kAnySize);
  // rfind(prefix, 0) == 0 checks only the start, since the text after the colon comes from the
  // system.
  EXPECT_EQ(s.message().rfind("download failed: error sending request for url (" + url + "): ", 0), 0u)
      << s.message();
  EXPECT_EQ(waits.ms, (std::vector<long>{1000, 2000, 5000, 15000, 30000}));
}

TEST(DownloadTo, NetworkBlockedMessageOnlyWhenTheLastAttemptWasBlocked) {
  struct Case {
    const char* name;
    std::vector<int> blocked_attempts;
    bool want_blocked_message;
  };
  // Only the last attempt decides the message: all-blocked and last-only both give the
  // network-blocked text, while blocked-then-refused gives the plain failure.
  const Case cases[] = {
      {"every attempt blocked", {1, 2, 3, 4, 5, 6}, true},
      {"only the last attempt blocked", {6}, true},
      {"blocked, then refused at the end", {1, 2, 3, 4, 5}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    RecordedWaits waits;
    int attempt = 0;
    DownloadOptions options = waits.options();
    // The configured mirror host is the name printed inside the network-blocked message.
    options.mirror_host = "models.example";
    // attempt counts calls from 1, and each number in blocked_attempts runs that attempt with
    // connect forbidden.
    options.transport = [&](const base::HttpDownloadRequest& r, const base::HttpBodySink& sink) {
      ++attempt;
      bool blocked = std::find(c.blocked_attempts.begin(), c.blocked_attempts.end(), attempt) !=
                     c.blocked_attempts.end();
      return blocked ? download_with_connect_forbidden(r, sink) : base::http_download(r, sink);
    };
    std::string url = closed_port_url();
    Status s = download_to(options, url, dir / "out.onnx", kAnySize);
    EXPECT_EQ(attempt, 6);
    const std::string prefix =
        "NETWORK_BLOCKED: Your network or security software is blocking Lumvane from reaching our model mirror "
        "(models.example). Please add Lumvane to your firewall / antivirus exceptions, or try a different network, "
        "then press Retry.\nDetails: error sending request for url (" +
        url + "): ";
    if (c.want_blocked_message) {
      EXPECT_EQ(s.message().rfind(prefix, 0), 0u) << s.message();
    } else {
      EXPECT_EQ(s.message().rfind("download failed: error sending request for url (", 0), 0u) << s.message();
    }
  }
}

// The first response drops part way through, and the retry must start from a fresh file rather
// than append to the partial one.
TEST(DownloadTo, BodyCutOffIsRetriedAfterDeletingThePartialFile) {
  TempDir dir;
  const std::string body = testing::model_bytes(300'000, 1);
  const fs::path dest = dir / "sub" / "out.onnx";
  std::atomic<int> calls{0};
  std::atomic<bool> partial_seen_on_retry{false};
  LoopbackServer server;
  server.server().Get("/f", [&](const httplib::Request&, httplib::Response& res) {
    int n = ++calls;
    // Records, as the second request arrives, whether the previous .partial file still exists.
    if (n == 2) partial_seen_on_retry = fs::exists(dest.string() + ".partial");
    res.set_content_provider(body.size(), "application/octet-stream",
                             [&, n](size_t offset, size_t, httplib::DataSink& sink) {
                               // Chunks are 65536 bytes, so the first response writes at offsets
                               // 0, 65536 and 131072, then stops at 196608 because 196608 ≥
                               // 150000.
                               if (n == 1 && offset >= body.size() / 2) return false;  // the connection drops
                               size_t len = std::min<size_t>(65536, body.size() - offset);
                               sink.write(body.data() + offset, len);
                               return true;
                             });
  });
  server.start();
  RecordedWaits waits;
  DownloadOptions options = waits.options();
  Status s = download_to(options, server.url("/f"), dest, body.size());
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ(calls.load(), 2);
  EXPECT_FALSE(partial_seen_on_retry.load());
  // The single retry waits once, at the first backoff step.
  EXPECT_EQ(waits.ms, (std::vector<long>{1000}));
  EXPECT_EQ(*base::read_file_bytes(dest), body);
  EXPECT_FALSE(fs::exists(dest.string() + ".partial"));
}

TEST(DownloadTo, StalledServerIsEndedByTheLowSpeedLimitAndRetried) {
  TempDir dir;
  const std::string body = testing::model_bytes(50'000, 2);
  std::atomic<int> calls{0};
  std::atomic<bool> release{false};
  LoopbackServer server;
  server.server().Get("/f", [&](const httplib::Request&, httplib::Response& res) {
    int n = ++calls;
    res.set_content_provider(body.size(), "application/octet-stream",
                             [&, n](size_t offset, size_t, httplib::DataSink& sink) {
                               // The first response sends 100 bytes at offset 0, then stalls on
                               // the next call.
                               if (n == 1 && offset > 0) {
                                 // Stall until the test ends (bounded), sending nothing.
                                 auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                                 while (!release && std::chrono::steady_clock::now() < deadline)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                 return false;
                               }
                               // The first response writes 100 bytes per call; the second writes
                               // the whole remainder at once.
                               size_t len = n == 1 ? 100 : body.size() - offset;
                               sink.write(body.data() + offset, len);
                               return true;
                             });
  });
  server.start();
  RecordedWaits waits;
  DownloadOptions options = waits.options();
  // With 100 bytes per second over a 2 second window, the stalled first response falls below the
  // limit and is aborted, not waited on for 20 s.
  options.low_speed_bytes_per_s = 100;
  options.low_speed_window = std::chrono::seconds(2);
  base::clear_debug_logs();
  Status s = download_to(options, server.url("/f"), dir / "out.onnx", body.size());
  // Set after the download returns, so the stalled handler thread can finish.
  release = true;
  ASSERT_TRUE(s) << s.message();
  EXPECT_GE(calls.load(), 2);
  // The logged retry carries the low-speed abort text with the configured 100 bytes and 2 seconds.
  EXPECT_TRUE(testing::debug_log_has("[download_to] retry 2/6 after error: error reading response body for url (" +
                                     server.url("/f") +
                                     "): Operation too slow. Less than 100 bytes/sec transferred the last 2 seconds"));
  EXPECT_EQ(*base::read_file_bytes(dir / "out.onnx"), body);
}

TEST(DownloadTo, RefusesAddressesOutsideTheAllowedSchemesWithoutRetrying) {
  TempDir dir;
  // Plain http to a non-local host, an unsupported scheme and an unparseable string are all
  // refused before any attempt, so no waits are recorded.
  const char* urls[] = {"http://models.example/scene.onnx", "ftp://127.0.0.1/scene.onnx", "not a url"};
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    RecordedWaits waits;
    Status s = download_to(waits.options(), url, dir / "out.onnx", kAnySize);
    EXPECT_EQ(s.message(),
              std::string("download failed: download address not allowed (https, a local file, or http to this "
                          "machine only): ") +
                  url);
    EXPECT_TRUE(waits.ms.empty());
  }
}

TEST(DownloadTo, LocalFileAddressIsCopiedAndAMissingOneFailsAtOnce) {
  TempDir dir;
  const std::string body = testing::model_bytes(4000, 3);
  ASSERT_TRUE(base::write_private_file_atomically(dir / "src.onnx", body));
  RecordedWaits waits;
  DownloadOptions options = waits.options();
  ASSERT_TRUE(download_to(options, "file://" + (dir / "src.onnx").string(), dir / "a" / "b" / "out.onnx", body.size()));
  EXPECT_EQ(*base::read_file_bytes(dir / "a" / "b" / "out.onnx"), body);

  // A missing local file fails on the first try with no backoff.
  Status s = download_to(options, "file://" + (dir / "nope.onnx").string(), dir / "out2.onnx", kAnySize);
  EXPECT_EQ(s.message().rfind("download failed: could not read file://", 0), 0u) << s.message();
  EXPECT_TRUE(waits.ms.empty());
}

// A hostile or broken mirror: a body past the manifest's size is cut off at
// once, whether it is finite, endless or a local file, and never retried.
TEST(DownloadTo, ABodyPastTheExpectedSizeIsCutOffAtOnceWithoutRetryAndLeavesNoFile) {
  TempDir dir;
  constexpr std::uint64_t kExpected = 100'000;
  // The 2,000,000-byte source is twenty times the 100,000-byte limit.
  const std::string big = testing::model_bytes(2'000'000, 5);
  ASSERT_TRUE(base::write_private_file_atomically(dir / "big.onnx", big));
  std::atomic<int> calls{0};
  std::atomic<std::uint64_t> endless_sent{0};
  LoopbackServer server;
  // Sent with a declared length larger than the limit.
  server.server().Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    ++calls;
    res.set_content(big, "application/octet-stream");
  });
  server.server().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
    ++calls;
    // Chunked, with no length, so the cut-off must come from counting bytes as they arrive; the
    // 200,000,000 cap only bounds a failing run.
    res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
      // Bounded, so a failing test still ends.
      if (endless_sent >= 200'000'000) return false;
      endless_sent += 65536;
      return sink.write(big.data(), 65536);
    });
  });
  server.start();
  const std::string urls[] = {server.url("/sized"), server.url("/endless"), "file://" + (dir / "big.onnx").string()};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    calls = 0;
    RecordedWaits waits;
    const fs::path dest = dir / "out.onnx";
    Status s = download_to(waits.options(), url, dest, kExpected);
    // Both the helper's text and the literal are checked, so the two cannot drift apart.
    EXPECT_EQ(s.message(), body_too_large_text(url, kExpected));
    EXPECT_EQ(s.message(), "download failed: body larger than the expected 100000 bytes for url (" + url + ")");
    EXPECT_TRUE(waits.ms.empty());
    EXPECT_LE(calls.load(), 1);
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_FALSE(fs::exists(dest.string() + ".partial"));
  }
  // The client hung up within a few chunks of the limit.
  EXPECT_LT(endless_sent.load(), 50'000'000u);
}

TEST(HttpDownload, DeliversTheBodyInChunksOfAtMost128KiB) {
  testing::ModelMirror mirror;
  const std::string body = testing::model_bytes(1'000'000, 4);
  mirror.put("big.onnx", body);
  std::string got;
  size_t largest = 0;
  int begins = 0;
  base::HttpDownloadRequest request;
  request.url = mirror.base_url() + "big.onnx";
  // The first callback runs once before the body and the second once per chunk; both report ok to
  // continue.
  base::HttpBodySink sink{[&] {
                            ++begins;
                            return Status::ok();
                          },
                          [&](std::string_view chunk) {
                            largest = std::max(largest, chunk.size());
                            got.append(chunk);
                            return Status::ok();
                          }};
  // An empty optional from http_download means success.
  EXPECT_FALSE(base::http_download(request, sink).has_value());
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(got, body);
  EXPECT_LE(largest, base::kDownloadChunkBytes);
}

}  // namespace
}  // namespace lumvane::models

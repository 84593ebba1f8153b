/*
 * Checks check_download_address, which allows https and file URLs with no host or localhost. Plain
 * http is allowed only to loopback: all of 127.x.x.x, localhost and [::1]. Other hosts, other
 * schemes, bare names and empty text are refused. url_host returns the host, or an empty string
 * when there is none.
 */
#include "base/http_download.h"

#include <gtest/gtest.h>

namespace lumvane::base {
namespace {

TEST(CheckDownloadAddress, AllowsHttpsLocalFilesAndPlainHttpOnlyToThisMachine) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://models.example/lumvane-app/models/scene.onnx", true},
      {"file:///var/lib/models/scene.onnx", true},
      {"file://localhost/var/lib/models/scene.onnx", true},
      {"http://127.0.0.1:8080/models/scene.onnx", true},
      {"http://127.3.4.5/models/scene.onnx", true},
      {"http://localhost:9000/scene.onnx", true},
      {"http://[::1]:9000/scene.onnx", true},
      {"http://models.example/scene.onnx", false},
      {"http://10.0.0.1/scene.onnx", false},
      {"http://128.0.0.1/scene.onnx", false},
      {"file://fileserver/share/scene.onnx", false},
      {"ftp://models.example/scene.onnx", false},
      {"scene.onnx", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(check_download_address(c.url).is_ok(), c.allowed);
  }
}

TEST(UrlHost, GivesTheHostOrNothing) {
  EXPECT_EQ(url_host("https://models.example/a/b"), "models.example");
  EXPECT_EQ(url_host("file:///a/b"), "");
  EXPECT_EQ(url_host("not a url"), "");
}

}  // namespace
}  // namespace lumvane::base

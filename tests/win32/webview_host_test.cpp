// The web view host where it can run here: loading the runtime (Wine has no
// WebView2, so the host must answer its one error, not crash) and the pure
// rules of what stays on the program's origin. Past loading, the host is
// only compiled and linked here.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/windows/shell/webview_host.hpp"
#include "platform/windows/shell/webview_rules.hpp"

namespace talvex::platform::windows {
namespace {

constexpr std::string_view ORIGIN = "http://talvex.localhost";

std::filesystem::path program_folder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

TEST(WebViewHost, WithoutTheRuntimeFailsWithItsOneError) {
  if (std::filesystem::exists(program_folder() / "WebView2Loader.dll")) {
    GTEST_SKIP() << "a WebView2 loader is beside the test program";
  }
  int calls = 0;
  WebViewCallbacks callbacks;
  callbacks.serve = [&](std::string_view) -> Result<Asset> {
    ++calls;
    return fail("unused");
  };
  callbacks.on_error = [&](const std::string&, const std::string&) { ++calls; };
  Result<std::unique_ptr<WebViewHost>> host =
      WebViewHost::create((program_folder() / "webview-data").wstring(), std::string(ORIGIN), callbacks);
  ASSERT_FALSE(host.ok());
  EXPECT_EQ(host.error(), WEBVIEW2_MISSING);
  EXPECT_EQ(host.error(), "The WebView2 runtime is not installed");
  EXPECT_EQ(calls, 0);
}

TEST(WebViewRules, WithinOriginOnlyForTheOriginAndWhatIsUnderIt) {
  struct Case {
    std::string_view url;
    bool within;
  };
  const Case cases[] = {
      {"http://talvex.localhost", true},
      {"http://talvex.localhost/", true},
      {"http://talvex.localhost/index.html", true},
      {"http://talvex.localhost?view=main", true},
      {"http://talvex.localhost#top", true},
      // Look-alikes: another host, port, user part or scheme.
      {"http://talvex.localhost.example.com/", false},
      {"http://talvex.localhostx/", false},
      {"http://talvex.localhost:8080/", false},
      {"http://talvex.localhost@evil.example/", false},
      {"https://talvex.localhost/", false},
      {"HTTP://TALVEX.LOCALHOST/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(within_origin(c.url, ORIGIN), c.within) << c.url;
  }
  EXPECT_FALSE(within_origin("http://talvex.localhost/", "")) << "no origin holds nothing";
}

TEST(WebViewRules, AssetPathIsThePathAloneOnTheOrigin) {
  struct Case {
    std::string_view url;
    std::string_view path;
  };
  const Case cases[] = {
      {"http://talvex.localhost/index.html", "/index.html"},
      {"http://talvex.localhost/assets/index-C3cq4CjG.js", "/assets/index-C3cq4CjG.js"},
      {"http://talvex.localhost/index.html?label=main#x", "/index.html"},
      {"http://talvex.localhost/", "/"},
      {"http://talvex.localhost", "/"},
      {"http://talvex.localhost?x=1", "/"},
      {"https://example.com/index.html", ""},
      {"http://talvex.localhost.example.com/index.html", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(asset_path(c.url, ORIGIN), c.path) << c.url;
  }
}

}  // namespace
}  // namespace talvex::platform::windows

// The web view host where it can run here: loading the runtime (Wine has no
// WebView2, so the host must answer its one error, not crash) and the pure
// rules of what stays on the program's origin and what its answers carry.
// Past loading, the host is only compiled and linked here.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>
#include <string>

#include "platform/windows/shell/webview_host.hpp"
#include "platform/windows/shell/webview_rules.hpp"
#include "platform/windows/shell/webview_runtime.hpp"
#include "support/temp_dir.hpp"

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

TEST(WebViewRuntime, TheLibraryOfTheVersionUnderItsLocation) {
  EXPECT_EQ(runtime_library_path(L"C:\\Runtime", L"120.0.2210.91"),
            L"C:\\Runtime\\120.0.2210.91\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(runtime_library_path(L"C:\\Runtime\\", L"1.2"), L"C:\\Runtime\\1.2\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  for (std::wstring_view version : {L"", L"0.0.0.0"}) EXPECT_FALSE(runtime_version_installed(version));
  EXPECT_TRUE(runtime_version_installed(L"120.0.2210.91"));
}

// The updater's keys, played under a key of the test's own in the current
// user's hive: a version, a location, and the library that must exist.
class InstalledRuntimeTest : public ::testing::Test {
 protected:
  const std::wstring subkey = L"Software\\TalvexTest\\EdgeUpdate\\Clients\\" + std::wstring(WEBVIEW2_CLIENT_ID);

  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TalvexTest"); }

  void set(const wchar_t* name, const std::wstring& text) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, subkey.c_str(), name, REG_SZ, text.c_str(),
                                DWORD((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  std::wstring make_library(const std::filesystem::path& location, const std::wstring& version) {
    const std::filesystem::path library = runtime_library_path(location.wstring(), version);
    std::filesystem::create_directories(library.parent_path());
    std::FILE* file = _wfopen(library.c_str(), L"wb");
    if (file != nullptr) std::fclose(file);
    return library.wstring();
  }
  std::vector<RuntimeKey> keys(const std::filesystem::path& default_location) const {
    return {{HKEY_CURRENT_USER, L"Software\\TalvexTest\\Missing", default_location.wstring()},
            {HKEY_CURRENT_USER, subkey, default_location.wstring()}};
  }

  talvex::testing::TempDir dir;
};

TEST_F(InstalledRuntimeTest, TheFirstKeyWithAnInstalledVersionAndItsLibrary) {
  const std::filesystem::path location = dir.path() / "named";
  const std::filesystem::path fallback = dir.path() / "default";
  EXPECT_EQ(installed_runtime_library(keys(fallback)), std::nullopt) << "no key at all";

  set(L"pv", L"0.0.0.0");
  make_library(fallback, L"0.0.0.0");
  EXPECT_EQ(installed_runtime_library(keys(fallback)), std::nullopt) << "a version that was uninstalled";

  set(L"pv", L"120.0.2210.91");
  EXPECT_EQ(installed_runtime_library(keys(fallback)), std::nullopt) << "a version whose library is not there";
  const std::wstring at_default = make_library(fallback, L"120.0.2210.91");
  EXPECT_EQ(installed_runtime_library(keys(fallback)), at_default) << "no location: the default folder";

  set(L"location", location.wstring());
  EXPECT_EQ(installed_runtime_library(keys(fallback)), std::nullopt) << "the named location holds no library";
  const std::wstring named = make_library(location, L"120.0.2210.91");
  EXPECT_EQ(installed_runtime_library(keys(fallback)), named);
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

TEST(WebViewRules, AnswersCarryTheirTypeAndThePagePolicy) {
  const AssetCollection assets{{}, "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"};
  const std::string policy = content_security_policy(assets);
  EXPECT_EQ(resource_headers("text/html", policy), "Content-Type: text/html\r\nContent-Security-Policy: " + policy);
  EXPECT_EQ(resource_headers("", policy), "Content-Security-Policy: " + policy);
  EXPECT_NE(policy.find("script-src 'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=';"), std::string::npos)
      << policy;
}

}  // namespace
}  // namespace talvex::platform::windows

#include "app/app_context.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/embedded_assets.hpp"
#include "embed/sha256.hpp"

namespace talvex {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const platform::AppContext& context() {
  static const platform::AppContext c = app::generate_app_context(app::embedded_assets());
  return c;
}

TEST(AppContextTest, FourWindowsWithThePopupFramelessAndTransparent) {
  std::vector<std::string> labels;
  for (const platform::WindowDefinition& w : context().windows) labels.push_back(w.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "settings", "reminder", "logs"}));
  const platform::WindowDefinition* main = platform::find_window(context(), "main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->width, 640u);
  EXPECT_EQ(main->height, 620u);
  EXPECT_FALSE(main->decorations);
  EXPECT_TRUE(main->transparent);
  EXPECT_FALSE(main->resizable);
  EXPECT_TRUE(main->skip_taskbar);
  for (std::string_view label : {"settings", "reminder", "logs"}) {
    const platform::WindowDefinition* w = platform::find_window(context(), label);
    ASSERT_NE(w, nullptr) << label;
    EXPECT_TRUE(w->decorations && w->resizable && !w->transparent && !w->skip_taskbar) << label;
  }
  EXPECT_EQ(platform::find_window(context(), "other"), nullptr);
}

// Every window's row as defined, in order.
TEST(AppContextTest, EveryWindowHasItsTitleSizeAndFrame) {
  struct Row {
    std::string label, title;
    std::uint32_t width, height;
    bool decorations, transparent, resizable, skip_taskbar, title_hidden;
  } rows[] = {
      {"main", "Talvex", 640, 620, false, true, false, true, true},
      {"settings", "Talvex Settings", 620, 620, true, false, true, false, false},
      {"reminder", "Talvex Reminders", 420, 560, true, false, true, false, false},
      {"logs", "Talvex Logs", 700, 560, true, false, true, false, false},
  };
  ASSERT_EQ(context().windows.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const platform::WindowDefinition& w = context().windows[i];
    const Row& r = rows[i];
    EXPECT_EQ(w.label, r.label);
    EXPECT_EQ(w.title, r.title) << r.label;
    EXPECT_EQ(w.width, r.width) << r.label;
    EXPECT_EQ(w.height, r.height) << r.label;
    EXPECT_EQ(w.decorations, r.decorations) << r.label;
    EXPECT_EQ(w.transparent, r.transparent) << r.label;
    EXPECT_EQ(w.resizable, r.resizable) << r.label;
    EXPECT_EQ(w.skip_taskbar, r.skip_taskbar) << r.label;
    EXPECT_EQ(w.title_hidden, r.title_hidden) << r.label;
  }
}

TEST(AppContextTest, IdentityAndPackage) {
  EXPECT_EQ(context().product_name, "Talvex");
  EXPECT_EQ(context().version, "0.1.0");
  EXPECT_EQ(context().identifier, "com.talvex.app");
  const platform::PackageInfo& p = context().package;
  EXPECT_EQ(p.name, "Talvex");
  EXPECT_EQ(p.version, "0.1.0");
  EXPECT_EQ(p.authors, "Talvex");
  EXPECT_EQ(p.description, "Talvex \u2014 local AI reply assistant for Slack");
  EXPECT_EQ(p.program_name, "talvex");
  EXPECT_EQ(context().opener_scope, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(AppContextTest, ShellOperationsAreGrantedToThreeWindowsNeverToLogs) {
  EXPECT_EQ(context().grants.size(), 115u);
  std::set<std::string> distinct;
  for (const platform::ShellGrant& g : context().grants) {
    distinct.insert(g.operation);
    EXPECT_EQ(g.windows, (std::vector<std::string>{"main", "settings", "reminder"})) << g.operation;
  }
  EXPECT_EQ(distinct.size(), 115u);
  struct Case {
    std::string_view operation;
    std::string_view label;
    bool allowed;
  } cases[] = {
      {platform::OP_LISTEN, "main", true},       {platform::OP_HIDE, "settings", true},
      {platform::OP_EMIT, "reminder", true},     {platform::OP_OPEN_URL, "main", true},
      {platform::OP_START_DRAGGING, "main", true}, {platform::OP_LISTEN, "logs", false},
      {platform::OP_HIDE, "logs", false},        {platform::OP_UNLISTEN, "logs", false},
      {"window:close", "main", false},           {"autostart:enable", "settings", false},
      {platform::OP_LISTEN, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::grant_allows(context(), c.operation, c.label), c.allowed)
        << c.operation << " in " << c.label;
  }
  Status refused = platform::check_shell_call(context(), platform::OP_HIDE, "logs");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "window:hide not allowed in window logs");
}

TEST(AppContextTest, OpenerScopeTakesMailTelAndWebOnly) {
  struct Case {
    std::string_view url;
    bool allowed;
  } cases[] = {
      {"mailto:someone@example.com", true}, {"https://example.com/a?b", true},
      {"http://localhost:11434", true},     {"tel:+84123", true},
      {"file:///etc/passwd", false},        {"HTTPS://example.com", false},
      {"javascript:alert(1)", false},       {"talvex://localhost/index.html", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::opener_scope_allows(context(), c.url), c.allowed) << c.url;
  }
}

TEST(AppContextTest, DefaultIconIsSixteenSquareRgba) {
  const platform::Image& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 16u);
  EXPECT_EQ(icon.rgba.size(), 1024u);
}

// Every built file is served as its own bytes, never in the stored form.
TEST(EmbeddedAssetsTest, EveryBuiltFileIsServedDecompressed) {
  const fs::path dist = TALVEX_EMBEDDED_DIR;
  std::size_t files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
    Result<platform::Asset> asset = platform::serve_asset(context().assets, path);
    ASSERT_TRUE(asset) << asset.error();
    EXPECT_EQ(asset->bytes, read_file(entry.path())) << path;
    const std::map<std::string, std::string> types = {
        {".js", "text/javascript"}, {".html", "text/html"}, {".css", "text/css"}, {".svg", "image/svg+xml"}};
    const auto type = types.find(entry.path().extension().string());
    ASSERT_NE(type, types.end()) << path;
    EXPECT_EQ(asset->mime_type, type->second) << path;
  }
  EXPECT_EQ(files, context().assets.assets.size());
  EXPECT_TRUE(platform::serve_asset(context().assets, "/index.html"));
}

// Decompressed once, the bytes are kept: later requests, also through a
// copy of the collection, get them whole again.
TEST(EmbeddedAssetsTest, KeptBytesServeEveryLaterRequestWhole) {
  const platform::AssetCollection assets = context().assets;
  const platform::AssetCollection copy = assets;
  EXPECT_EQ(copy.cache, assets.cache);
  for (const platform::EmbeddedAsset& a : assets.assets) {
    Result<std::string> decoded = platform::brotli_decompress(a.brotli);
    ASSERT_TRUE(decoded) << a.path;
    for (const platform::AssetCollection* from : {&assets, &assets, &copy}) {
      Result<platform::Asset> served = platform::serve_asset(*from, a.path);
      ASSERT_TRUE(served) << a.path;
      EXPECT_EQ(served->bytes, *decoded) << a.path;
    }
  }
}

TEST(EmbeddedAssetsTest, PathsOutsideTheTableAreNotFound) {
  for (std::string_view path : {"", "index.html", "/", "/INDEX.html", "/../index.html"}) {
    Result<platform::Asset> asset = platform::serve_asset(context().assets, path);
    ASSERT_FALSE(asset) << path;
    EXPECT_EQ(asset.error(), "asset not found: " + std::string(path));
  }
}

TEST(EmbeddedAssetsTest, ScriptHashIsTheServedBundles) {
  const std::string_view hash = context().assets.script_hash;
  EXPECT_EQ(hash.size(), 53u);
  bool found = false;
  for (const platform::EmbeddedAsset& a : context().assets.assets) {
    if (a.mime_type != "text/javascript") continue;
    Result<platform::Asset> served = platform::serve_asset(context().assets, a.path);
    ASSERT_TRUE(served);
    if (embed::csp_hash(served->bytes) == hash) found = true;
  }
  EXPECT_TRUE(found) << hash;
}

// Pages run only the bundle: the policy names its hash alone as a script
// source, and the page's tag names the same hash, without which no browser
// would run it under that policy.
TEST(EmbeddedAssetsTest, PagePolicyRunsOnlyTheEmbeddedBundle) {
  const std::string hash(context().assets.script_hash);
  EXPECT_EQ(platform::content_security_policy(context().assets),
            "default-src 'none'; script-src " + hash +
                "; style-src 'self'; img-src 'self'; connect-src 'self'; frame-src 'none'; object-src 'none'; "
                "base-uri 'none'; form-action 'none'");
  Result<platform::Asset> page = platform::serve_asset(context().assets, "/index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->bytes.find(" integrity=\"" + hash.substr(1, hash.size() - 2) + "\""), std::string::npos)
      << page->bytes;
  // Without a hash no script runs at all.
  EXPECT_NE(platform::content_security_policy({}).find("script-src 'none';"), std::string::npos);
}

TEST(EmbeddedAssetsTest, DamagedStreamsAreRefusedWithTheDecodersText) {
  const std::vector<std::uint8_t> junk = {0xff, 0xff, 0xff, 0xff, 0xff};
  Result<std::string> bad = platform::brotli_decompress(junk);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("brotli: ")) << bad.error();
  const platform::EmbeddedAsset& first = context().assets.assets[0];
  Result<std::string> cut = platform::brotli_decompress(first.brotli.first(first.brotli.size() / 2));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "brotli: truncated stream");
}

TEST(ScriptHashTest, Sha256AndBase64MatchKnownValues) {
  struct Case {
    std::string input;
    std::string csp;
  } cases[] = {
      {"", "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
      {"abc", "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"},
      // 56 bytes: the length no longer fits the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "'sha256-JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE='"},
  };
  for (const Case& c : cases) EXPECT_EQ(embed::csp_hash(c.input), c.csp) << c.input;
  EXPECT_EQ(embed::base64("a"), "YQ==");
  EXPECT_EQ(embed::base64("ab"), "YWI=");
}

}  // namespace
}  // namespace talvex

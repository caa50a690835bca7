// Build-time tool: turns the built web interface (a folder such as ui/dist)
// into a C++ source holding each file Brotli-compressed with its content
// type, and the CSP hash of the script bundle the page loads (which the
// page's script tag must name as its integrity).
//   talvex_embed_assets <dist folder> <output .cpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>

#include "embed/sha256.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string mime_for(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".json") return "application/json";
  if (ext == ".woff2") return "font/woff2";
  return "application/octet-stream";
}

std::string compress(const std::string& data, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(size);
  return out;
}

// The integrity the page's tag loading `path` carries ("" when none).
std::string tag_integrity(const std::string& html, const std::string& path) {
  const std::size_t src = html.find("src=\"" + path + "\"");
  if (src == std::string::npos) return {};
  const std::size_t start = html.rfind('<', src);
  const std::size_t end = html.find('>', src);
  if (start == std::string::npos || end == std::string::npos) return {};
  const std::string tag = html.substr(start, end - start);
  const std::size_t at = tag.find("integrity=\"");
  if (at == std::string::npos) return {};
  const std::size_t from = at + 11;
  return tag.substr(from, tag.find('"', from) - from);
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <dist folder> <output .cpp>\n", argv[0]);
    return 2;
  }
  const fs::path dist = argv[1];
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dist, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  if (ec || files.empty()) {
    std::fprintf(stderr, "%s: no built interface in %s\n", argv[0], dist.c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());

  const std::string index = read_file(dist / "index.html");
  std::string bundle_hash;
  std::ostringstream code;
  code << "// Generated from the built web interface; do not edit.\n"
          "#include <cstdint>\n\n#include \"app/embedded_assets.hpp\"\n\n"
          "namespace talvex::app {\nnamespace {\n\n";
  std::ostringstream table;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string path = "/" + fs::relative(files[i], dist).generic_string();
    const std::string bytes = read_file(files[i]);
    const std::string mime = mime_for(files[i]);
    const bool text = mime.starts_with("text/") || mime == "image/svg+xml" || mime == "application/json";
    const std::string packed = compress(bytes, text);
    if (packed.empty() && !bytes.empty()) {
      std::fprintf(stderr, "%s: cannot compress %s\n", argv[0], path.c_str());
      return 1;
    }
    // The page loads one module script: its hash is the bundle's. The page
    // policy lets it run only when its tag names the same hash.
    if (mime == "text/javascript" && index.find("\"" + path + "\"") != std::string::npos) {
      bundle_hash = talvex::embed::csp_hash(bytes);
      const std::string wanted = bundle_hash.substr(1, bundle_hash.size() - 2);
      if (tag_integrity(index, path) != wanted) {
        std::fprintf(stderr, "%s: index.html loads %s without its integrity %s\n", argv[0], path.c_str(),
                     wanted.c_str());
        return 1;
      }
    }
    code << "// " << path << ": " << bytes.size() << " bytes, " << packed.size() << " stored\n";
    code << "const std::uint8_t ASSET_" << i << "[] = {";
    for (std::size_t j = 0; j < packed.size(); ++j) {
      code << (j % 24 == 0 ? "\n  " : "") << unsigned(std::uint8_t(packed[j])) << ',';
    }
    code << "\n};\n\n";
    table << "    {" << quoted(path) << ", " << quoted(mime) << ", {ASSET_" << i << ", "
          << packed.size() << "}},\n";
  }
  if (bundle_hash.empty()) {
    std::fprintf(stderr, "%s: index.html names no script of %s\n", argv[0], dist.c_str());
    return 1;
  }
  code << "const platform::EmbeddedAsset ASSETS[] = {\n" << table.str() << "};\n\n}  // namespace\n\n"
       << "platform::AssetCollection embedded_assets() {\n"
       << "  return {ASSETS, " << quoted(bundle_hash) << "};\n}\n\n}  // namespace talvex::app\n";

  // Written in one step, so a failed run leaves no half source behind.
  const fs::path out = argv[2];
  const fs::path tmp = out.string() + ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    file << code.str();
    if (!file) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], tmp.c_str());
      return 1;
    }
  }
  fs::rename(tmp, out, ec);
  if (ec) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], out.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}

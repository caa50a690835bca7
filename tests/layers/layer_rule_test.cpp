// The layer rule of docs/ARCHITECTURE.md, checked on the sources. Every
// include under src/, app/, demo/ and fuzz/ outside comments that names a
// file of the tree (a relative one too, resolved as the compiler does) is
// mapped to the layer of that file's folder; an include of a layer that the
// includer's arrows do not reach, directly or through other layers, fails
// with the file, the line and what the includer may include; so does one of
// a file of the clone outside those folders (the tests' own). LAYERS is the
// picture on that page, box for box and arrow for arrow: change both
// together. The build links more than it draws (a link to a layer already
// reached, and the chat apps' link to the chosen desktop, through which
// nothing is included), so the links cannot stand in for this check: every
// area of src/ exports src/ as its include root, so any header of src/
// compiles in any target that links one of them.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace talvex {
namespace {

namespace fs = std::filesystem;

struct Layer {
  // From the top of the tree; a folder's subfolders belong to it unless they
  // are layers of their own. Two folders: the Linux one and the Windows one,
  // of which the build takes one. Being one layer, an include of the one by
  // the other is not caught here (a header of the other system's may well
  // compile).
  std::vector<std::string> folders;
  std::vector<std::string> arrows;  // by first folder
};

const std::vector<Layer> LAYERS = {
    {{"app"}, {"src/shell", "src/platform/fake", "src/platform/linux/gtk"}},
    {{"app/embed"}, {}},  // the host tool that embeds the web interface
    {{"fuzz"}, {"src/shell", "src/platform/fake"}},
    {{"demo"}, {"src/os"}},
    {{"src/shell"}, {"src/reminders"}},
    {{"src/reminders"}, {"src/ai"}},
    {{"src/ai"}, {"src/channels"}},
    // The chat apps link the chosen desktop too, but include only its
    // interface (platform/desktop.hpp), which config/ reaches.
    {{"src/channels"}, {"src/config"}},
    {{"src/config"}, {"src/platform"}},
    {{"src/platform/linux/gtk", "src/platform/windows/shell"}, {"src/platform", "src/os/linux"}},
    {{"src/platform/linux", "src/platform/windows"},
     {"src/platform/fake", "src/platform", "src/os/linux"}},
    // The Windows build's checks of our COM declarations, and its stand-in
    // for the few ICU functions (which includes nothing of ours).
    {{"src/platform/windows/slot_check"}, {"src/platform/linux", "src/platform/linux/gtk"}},
    {{"src/platform/windows/icu"}, {}},
    {{"src/platform/fake"}, {"src/platform"}},
    {{"src/platform"}, {"src/base"}},
    {{"src/base"}, {"src/os"}},
    {{"src/os/linux", "src/os/windows"}, {"src/os"}},
    {{"src/os"}, {}},
};

const std::vector<std::string> SCANNED = {"src", "app", "demo", "fuzz"};

// "src/, app/, demo/, fuzz/"
std::string scanned_folders() {
  std::string folders;
  for (const std::string& folder : SCANNED) folders += (folders.empty() ? "" : ", ") + folder + "/";
  return folders;
}

// Where the compiler looks for a quoted include after the includer's own
// folder: the targets' include roots.
const std::vector<std::string> INCLUDE_ROOTS = {"src", "", "app"};

// Includes of files the build makes, by includer.
const std::set<std::pair<std::string, std::string>> GENERATED = {
    {"src/platform/windows/icu/icu_subset.cpp", "icu_tables.inc"},
};

// A source file, by its path from the top of the tree ('/'-separated).
using Tree = std::map<std::string, std::string>;

bool is_source(const std::string& path) {
  for (std::string_view ending : {".cpp", ".hpp", ".h", ".inc"}) {
    if (path.ends_with(ending)) return true;
  }
  return false;
}

std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// `name` from `folder`, with "." and ".." resolved; empty when it leaves the
// top of the tree.
std::string joined(const std::string& folder, const std::string& name) {
  const std::string path =
      fs::path(folder.empty() ? name : folder + "/" + name).lexically_normal().generic_string();
  return path == ".." || path.starts_with("../") ? std::string() : path;
}

// The layer a file belongs to: the one with the longest folder holding it.
const Layer* layer_of(const std::string& path) {
  const Layer* found = nullptr;
  std::size_t found_length = 0;
  for (const Layer& layer : LAYERS) {
    for (const std::string& folder : layer.folders) {
      if (!path.starts_with(folder + "/") || folder.size() <= found_length) continue;
      found = &layer;
      found_length = folder.size();
    }
  }
  return found;
}

const Layer& layer_named(const std::string& folder) {
  for (const Layer& layer : LAYERS) {
    if (layer.folders.front() == folder) return layer;
  }
  throw std::logic_error("an arrow to no layer: " + folder);
}

// The layers an includer may include: its own and all its arrows reach.
std::set<const Layer*> reach_of(const Layer& from) {
  std::set<const Layer*> reached{&from};
  std::vector<const Layer*> open{&from};
  while (!open.empty()) {
    const Layer* layer = open.back();
    open.pop_back();
    for (const std::string& to : layer->arrows) {
      const Layer* next = &layer_named(to);
      if (reached.insert(next).second) open.push_back(next);
    }
  }
  return reached;
}

// As the picture names it: "config/", "os/linux/ | os/windows/".
std::string shown(const Layer& layer) {
  std::string name;
  for (const std::string& folder : layer.folders) {
    name += (name.empty() ? "" : " | ") +
            (folder.starts_with("src/") ? folder.substr(4) : folder) + "/";
  }
  return name;
}

std::string rule_of(const Layer& from) {
  // In the table's order, which is the picture's from top to bottom.
  const std::set<const Layer*> reach = reach_of(from);
  std::string rule = shown(from) + " may include ";
  bool first = true;
  for (const Layer& layer : LAYERS) {
    if (!reach.contains(&layer)) continue;
    rule += (first ? "" : ", ") + shown(layer);
    first = false;
  }
  return rule;
}

// The text with its comments blanked (line breaks kept, so that lines keep
// their numbers): an include inside a comment is no include. Literals are
// skipped whole, so that a "/*" or "//" in one starts no comment.
std::string code_of(const std::string& text) {
  std::string code = text;
  const auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < code.size(); ++i) {
      if (code[i] != '\n') code[i] = ' ';
    }
  };
  const auto part_of_number = [&](std::size_t quote) {
    // A quote after a number's digits separates them (1'000).
    std::size_t start = quote;
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) != 0 ||
                         text[start - 1] == '_' || text[start - 1] == '.')) {
      --start;
    }
    return start < quote && std::isdigit(static_cast<unsigned char>(text[start])) != 0;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "//") == 0) {
      std::size_t end = i;
      while (end < text.size() && (text[end] != '\n' || text[end - 1] == '\\')) ++end;
      blank(i, end);
      i = end;
    } else if (text.compare(i, 2, "/*") == 0) {
      const std::size_t close = text.find("*/", i + 2);
      const std::size_t end = close == std::string::npos ? text.size() : close + 2;
      blank(i, end);
      i = end;
    } else if (text.compare(i, 2, "R\"") == 0) {
      const std::size_t open = text.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = text.find(close, open);
      i = end == std::string::npos ? text.size() : end + close.size();
    } else if (text[i] == '"' || (text[i] == '\'' && !part_of_number(i))) {
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != text[i] && text[end] != '\n') {
        end += text[end] == '\\' ? 2 : 1;
      }
      i = end + 1;
    } else {
      ++i;
    }
  }
  return code;
}

// Whether a path from the top of the clone is a file there, outside the
// scanned folders (tests/support/temp_dir.hpp, say).
using OutsideFile = std::function<bool(const std::string&)>;

struct Resolved {
  std::string path;  // empty: no file
  bool outside = false;  // a file of the clone outside the scanned folders
};

// The file an include names, as the compiler finds it: beside the includer
// first (a quoted include only), then under the include roots; the first
// that is a file, in the tree or outside it. An angle-bracket include of no
// file of the clone is a system header.
Resolved resolved(const Tree& tree, const OutsideFile& outside, const std::string& includer,
                  const std::string& name, bool quoted) {
  std::vector<std::string> candidates;
  if (quoted) candidates.push_back(joined(parent_of(includer), name));
  for (const std::string& root : INCLUDE_ROOTS) candidates.push_back(joined(root, name));
  for (const std::string& path : candidates) {
    if (path.empty()) continue;
    if (tree.contains(path)) return {path, false};
    if (outside(path)) return {path, true};
  }
  return {};
}

// Every breach of the layer rule in the tree, one line each.
std::vector<std::string> breaches(const Tree& tree, const OutsideFile& outside) {
  static const std::regex INCLUDE(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
  std::vector<std::string> found;
  for (const auto& [path, text] : tree) {
    const Layer* from = layer_of(path);
    if (from == nullptr) {
      found.push_back(path + ": its folder is in no layer of the picture");
      continue;
    }
    std::istringstream lines(code_of(text));
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
      std::smatch match;
      if (!std::regex_search(line, match, INCLUDE)) continue;
      const bool quoted = match[1] == "\"";
      const std::string name = match[2];
      const auto [target, beyond] = resolved(tree, outside, path, name, quoted);
      const std::string where = path + ":" + std::to_string(number) + ": ";
      if (target.empty()) {
        if (quoted && !GENERATED.contains({path, name})) {
          found.push_back(where + "\"" + name + "\" names no file of the tree");
        }
        continue;
      }
      if (beyond) {
        found.push_back(where + "\"" + name + "\" is " + target + ", outside the product's folders (" +
                        scanned_folders() + "): the product may not include it");
        continue;
      }
      const Layer* to = layer_of(target);
      if (to == nullptr || !reach_of(*from).contains(to)) {
        const std::string to_shown = to == nullptr ? "no layer" : shown(*to);
        found.push_back(where + "\"" + name + "\" is in " + to_shown + ", but " + rule_of(*from));
      }
    }
  }
  return found;
}

Tree read_tree(const fs::path& top) {
  Tree tree;
  for (const std::string& scanned : SCANNED) {
    for (const auto& entry : fs::recursive_directory_iterator(top / scanned)) {
      if (!entry.is_regular_file()) continue;
      const std::string path = entry.path().lexically_relative(top).generic_string();
      if (!is_source(path)) continue;
      std::ifstream file(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << file.rdbuf();
      tree.emplace(path, text.str());
    }
  }
  return tree;
}

std::string listed(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(LayerRule, TheTreeKeepsThePicturesOrder) {
  const fs::path top = TALVEX_SOURCE_DIR;
  const Tree tree = read_tree(top);
  const OutsideFile outside = [&top](const std::string& path) { return fs::is_regular_file(top / path); };
  EXPECT_EQ(listed(breaches(tree, outside)), "");
  // A layer whose folder went away is a box the picture draws for nothing.
  for (const Layer& layer : LAYERS) {
    for (const std::string& folder : layer.folders) {
      EXPECT_TRUE(fs::is_directory(top / folder)) << folder;
    }
  }
}

// The check itself, on a small tree: what it must find and what it must not.
TEST(LayerRule, NamesTheFileTheLineAndTheRule) {
  const Tree tree = {
      {"src/shell/app.hpp", ""},
      {"src/os/fs.hpp", ""},
      {"src/os/linux/os_error.hpp", ""},
      {"src/channels/slack/slack_parse.hpp", ""},
      {"app/embed/sha256.hpp", ""},
      {"src/config/config_store.hpp",
       "#include <string>\n"
       "#include \"os/fs.hpp\"\n"
       "// #include \"shell/app.hpp\" in a comment is no include\n"
       "  #  include \"shell/app.hpp\"\n"
       "#include <shell/app.hpp>\n"},
      {"src/ai/http_client.cpp",
       "#include \"os/linux/os_error.hpp\"\n"
       "#include \"channels/slack/slack_parse.hpp\"\n"
       "#include \"ai/missing.hpp\"\n"},
      {"src/platform/shell.hpp", ""},
      // Relative includes are resolved; a block comment is no include, but
      // a directive after a comment on its line is one.
      {"src/base/log.hpp",
       "/* #include \"shell/app.hpp\"\n"
       "   #include \"shell/app.hpp\" */\n"
       "#include \"../os/fs.hpp\"\n"
       "#include \"../platform/shell.hpp\"\n"
       "const char* glob = \"logs/*\";  // a /* in a literal or here opens nothing\n"
       "/* one line */ #include \"shell/app.hpp\"\n"
       "#include \"../../../outside.hpp\"\n"
       "#include \"../../tests/support/temp_dir.hpp\"\n"},
      // Beside the includer first: the embedding tool's own header.
      {"app/embed/sha256.cpp", "#include \"sha256.hpp\"\n#include \"embed/sha256.hpp\"\n"},
      {"src/platform/windows/icu/icu_subset.cpp", "#include \"icu_tables.inc\"\n"},
      {"src/stray.cpp", ""},
  };
  const std::string config_rule = "config/ may include config/, platform/, base/, os/";
  const std::string base_rule = "base/ may include base/, os/";
  // A file of the clone outside the scanned folders: the tests' own.
  const OutsideFile outside = [](const std::string& path) { return path == "tests/support/temp_dir.hpp"; };
  EXPECT_EQ(listed(breaches(tree, outside)),
            listed({
                "src/ai/http_client.cpp:1: \"os/linux/os_error.hpp\" is in "
                "os/linux/ | os/windows/, but ai/ may include ai/, channels/, config/, platform/, "
                "base/, os/",
                "src/ai/http_client.cpp:3: \"ai/missing.hpp\" names no file of the tree",
                "src/base/log.hpp:4: \"../platform/shell.hpp\" is in platform/, but " + base_rule,
                "src/base/log.hpp:6: \"shell/app.hpp\" is in shell/, but " + base_rule,
                "src/base/log.hpp:7: \"../../../outside.hpp\" names no file of the tree",
                "src/base/log.hpp:8: \"../../tests/support/temp_dir.hpp\" is tests/support/temp_dir.hpp, "
                "outside the product's folders (src/, app/, demo/, fuzz/): the product may not include it",
                "src/config/config_store.hpp:4: \"shell/app.hpp\" is in shell/, but " + config_rule,
                "src/config/config_store.hpp:5: \"shell/app.hpp\" is in shell/, but " + config_rule,
                "src/stray.cpp: its folder is in no layer of the picture",
            }));
}

}  // namespace
}  // namespace talvex

// The page's bridge messages, from the program's own document and from a
// foreign one, through the one dispatch every shell uses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shell_rules.hpp"

using namespace talvex;
using namespace talvex::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const AppContext context = [] {
    AppContext c;
    c.grants = {{std::string(OP_LISTEN), {"main"}}, {std::string(OP_UNLISTEN), {"main"}},
                {std::string(OP_EMIT), {"main"}},   {std::string(OP_HIDE), {"main"}},
                {std::string(OP_OPEN_URL), {"main"}}};
    c.opener_scope = {"https://*"};
    return c;
  }();
  PageCalls calls;
  std::size_t scripts = 0;
  calls.run = [&](std::string script) { scripts += script.size() > 0; };
  calls.invoke = [](std::uint64_t, const std::string&, const std::string&) {};
  calls.emit = [](const std::string&, const std::string&) {};
  calls.hide = [] { return Status(); };
  calls.drag = [] { return Status(fail("no pointer")); };
  calls.open = [](const std::string&) { return Status(); };
  PageState page;
  page.label = "main";
  std::uint64_t next_listener = 1;
  (void)dispatch_page_message(page, text, "app://home", "app://home", context, next_listener, calls);
  (void)dispatch_page_message(page, text, "https://foreign.test", "app://home", context, next_listener,
                              calls);
  return 0;
}

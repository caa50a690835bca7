#include "platform/windows/shell/toast_xml.hpp"

namespace talvex::platform::windows {

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
  return out;
}

std::string toast_xml(std::string_view title, std::string_view body, std::string_view action_label,
                      std::string_view action_argument) {
  return "<toast launch=\"open\"><visual><binding template=\"ToastGeneric\"><text>" + xml_escape(title) +
         "</text><text>" + xml_escape(body) + "</text></binding></visual><actions><action content=\"" +
         xml_escape(action_label) + "\" arguments=\"" + xml_escape(action_argument) +
         "\" activationType=\"foreground\"/></actions></toast>";
}

}  // namespace talvex::platform::windows

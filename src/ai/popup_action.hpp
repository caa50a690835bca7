#pragma once
// The popup's five actions. The web interface names them as text; the name
// is read once, where the call comes in, and everything after it switches
// over the value.

#include <optional>
#include <string_view>

namespace talvex {

enum class PopupAction { Evaluate, Draft, Summarize, Rewrite, Verdict };

// "evaluate", "draft", "summarize", "rewrite", "verdict", compared exactly
// (case-sensitive). Any other name is no popup action: its call gets the
// fallback task and no temperature, and is not refused.
constexpr std::optional<PopupAction> parse_popup_action(std::string_view name) {
  if (name == "evaluate") return PopupAction::Evaluate;
  if (name == "draft") return PopupAction::Draft;
  if (name == "summarize") return PopupAction::Summarize;
  if (name == "rewrite") return PopupAction::Rewrite;
  if (name == "verdict") return PopupAction::Verdict;
  return std::nullopt;
}

constexpr std::string_view popup_action_name(PopupAction action) {
  switch (action) {
    case PopupAction::Evaluate: return "evaluate";
    case PopupAction::Draft: return "draft";
    case PopupAction::Summarize: return "summarize";
    case PopupAction::Rewrite: return "rewrite";
    case PopupAction::Verdict: return "verdict";
  }
  return {};
}

}  // namespace talvex

#include "base/json_file_store.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"

namespace talvex {

namespace {

constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  out += std::string(suffix);
  return out;
}

}  // namespace

std::filesystem::path stored_file_backup_path(const std::filesystem::path& path) {
  return with_suffix(path, ".bak");
}

std::filesystem::path stored_file_lock_path(const std::filesystem::path& path) {
  return with_suffix(path, ".lock");
}

namespace stored_file {

Text read_text(const std::filesystem::path& path, std::size_t max_bytes) {
  Result<std::string, files::ReadFailure> bytes = files::read_file(path, max_bytes);
  if (!bytes) {
    files::ReadFailure failure = std::move(bytes).error();
    if (failure.too_large) return {StoredState::Damaged, {}, std::move(failure.reason)};
    return {failure.not_found ? StoredState::Missing : StoredState::Unreadable, {},
            std::move(failure.reason)};
  }
  std::string text = std::move(bytes).value();
  if (text.starts_with(UTF8_BYTE_ORDER_MARK)) text.erase(0, UTF8_BYTE_ORDER_MARK.size());
  // Reading the file as text fails on bytes that are not UTF-8, like any
  // other input error.
  if (!unicode::is_valid_utf8(text)) {
    return {StoredState::Unreadable, {}, "stream did not contain valid UTF-8"};
  }
  return {StoredState::Read, std::move(text), {}};
}

Status write_text(const std::filesystem::path& path, std::string_view bytes,
                  std::string_view noun, std::string_view temporary_name) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(fmt::format("create config dir: {}", ec.message()));

  Result<void, files::WriteFailure> written =
      temporary_name.empty()
          ? files::replace_file(path, bytes)
          : files::replace_file_via(path, path.parent_path() / temporary_name, bytes);
  if (written) return {};
  const files::WriteFailure& failure = written.error();
  if (failure.stage == files::WriteStage::Write) {
    return fail(fmt::format("write {}: {}", noun, failure.reason));
  }
  return fail(fmt::format("commit {}: {}", noun, failure.reason));
}

Status check_size(std::size_t size, std::size_t max_bytes, std::string_view noun) {
  if (size <= max_bytes) return {};
  return fail(fmt::format("write {}: {} bytes is more than the {} bytes a stored file may hold",
                          noun, size, max_bytes));
}

// Copied from the disk rather than from memory: a file over the size limit
// was never read whole.
Status back_up(const std::filesystem::path& path, std::string_view noun) {
  Result<void, files::WriteFailure> kept =
      files::replace_file_with_copy(stored_file_backup_path(path), path);
  if (!kept) return fail(fmt::format("back up {}: {}", noun, kept.error().reason));
  return {};
}

std::string corrupted_message(std::string_view format, std::string_view reason) {
  return fmt::format(fmt::runtime(format), reason);
}

void log_warnings(std::string_view target, std::vector<std::string>& messages) {
  for (const std::string& message : messages) log::warn(target, "{}", message);
  messages.clear();
}

}  // namespace stored_file

}  // namespace talvex

#include "play_root/settings.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/file_handles.hpp"
#include "core/json5.hpp"
#include "core/path.hpp"
#include "core/utf8.hpp"

namespace narvi::play_root {
namespace {

// GLib's g_get_home_dir() is not used: it prefers HOME (read separately here, and replaceable in
// tests), caches its first answer for the life of the process, and never reports that there is
// no home, where the settings must then fail with "unknown path".
std::optional<std::string> home_from_user_database() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  return std::string(found->pw_dir);
}

// Like `mkdir -p`: missing parents too, 0777 reduced by the umask, an existing folder is fine.
// Works from the full path upwards so that the error is the one the full path meets: a file in
// the folder's place reads "File exists", as mkdir itself says. g_mkdir_with_parents() and
// std::filesystem::create_directories() both report "Not a directory" there instead.
Status create_folders(const std::string& dir) {
  if (mkdir(dir.c_str(), 0777) == 0) return success();
  int error = errno;
  if (error == ENOENT) {
    const std::string parent = path::parent(path::normalise(dir));
    if (path::normalise(parent) != path::normalise(dir)) {
      if (Status made = create_folders(parent); !made) return made;
      if (mkdir(dir.c_str(), 0777) == 0) return success();
      error = errno;
    }
  }
  struct stat st;
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return success();
  return fail(os_error_text(error));
}

// Far above any settings file the program writes; anything larger is not ours to read.
constexpr off_t kMaxSettingsBytes = 1 << 20;

// Opening never waits (a FIFO without a writer, a device) and only a regular file is read; the
// read is bounded by the size seen at opening, so a file that grows meanwhile cannot run away.
std::optional<std::string> read_file(const std::string& path) {
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return std::nullopt;
  struct stat st;
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSettingsBytes)
    return std::nullopt;
  std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = read(file.get(), text.data() + filled, text.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > static_cast<std::size_t>(kMaxSettingsBytes)) return std::nullopt;
  text.resize(filled);
  return text;
}

// Opens the settings file for rewriting in place, refusing anything but a regular file (or a
// missing one, which is created). A FIFO, socket or device is refused without being opened; the
// system's own answer for those, "No such device or address", is the text. A dangling link is
// not followed to create its target: the exclusive create fails on the link itself.
Result<FileDescriptor> open_for_rewrite(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return fail(os_error_text(ENXIO));
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT)
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_error_text(errno));
  FileDescriptor opened(fd);
  if (fstat(fd, &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(os_error_text(ENXIO));  // replaced meanwhile
  return opened;
}

Status write_file(const std::string& path, std::string_view text) {
  // Rewritten in place: the file keeps its identity, owner and permission bits.
  Result<FileDescriptor> opened = open_for_rewrite(path);
  if (!opened) return fail(opened.error());
  const FileDescriptor file = std::move(opened).value();
  if (ftruncate(file.get(), 0) != 0) return fail(os_error_text(errno));
  while (!text.empty()) {
    const ssize_t written = write(file.get(), text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return success();
}

}  // namespace

Environment Environment::system() {
  return {[](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            if (value == nullptr) return std::nullopt;
            return std::string(value);
          },
          home_from_user_database};
}

PathResolver::PathResolver(std::string application_id, Environment environment)
    : application_id_(std::move(application_id)), environment_(std::move(environment)) {}

Result<std::string> PathResolver::user_dir(const char* variable,
                                           std::string_view below_home) const {
  std::optional<std::string> base;
  if (auto xdg = environment_.variable(variable); xdg && !xdg->empty() && xdg->front() == '/')
    base = std::move(xdg);
  if (!base) {
    std::optional<std::string> home = environment_.variable("HOME");
    if (!home || home->empty()) home = environment_.account_home();
    if (home && !home->empty()) base = path::join(*home, below_home);
  }
  if (!base) return fail("unknown path");
  return path::join(*base, application_id_);
}

Result<std::string> PathResolver::config_dir() const {
  return user_dir("XDG_CONFIG_HOME", ".config");
}

Result<std::string> PathResolver::state_dir() const {
  return user_dir("XDG_STATE_HOME", ".local/state");
}

Result<std::string> settings_path(const PathResolver& paths) {
  Result<std::string> dir = paths.config_dir();
  if (!dir) return dir;
  if (Status created = create_folders(*dir); !created) return fail(created.error());
  return path::join(*dir, "settings.json");
}

std::optional<Settings> parse_settings(std::string_view text) {
  Result<json::Value> document = json5::parse(text);
  if (!document || !document->is_object()) return std::nullopt;
  Settings settings;
  bool seen_last = false, seen_recent = false;
  for (const json::Member& member : document->as_object()) {
    const json::Value& value = member.value;
    if (member.name == "last_play_root") {
      if (seen_last) return std::nullopt;
      seen_last = true;
      if (value.is_string())
        settings.last_play_root = value.as_string();
      else if (!value.is_null())
        return std::nullopt;
    } else if (member.name == "recent_play_roots") {
      if (seen_recent || !value.is_array()) return std::nullopt;
      seen_recent = true;
      for (const json::Value& entry : value.as_array()) {
        if (!entry.is_string()) return std::nullopt;
        settings.recent_play_roots.push_back(entry.as_string());
      }
    }
  }
  return settings;
}

Settings read_settings(const PathResolver& paths) {
  Result<std::string> path = settings_path(paths);
  if (!path) return {};
  std::optional<std::string> text = read_file(*path);
  if (!text || !utf8::is_valid(*text)) return {};
  return parse_settings(*text).value_or(Settings{});
}

std::string format_settings(const Settings& settings) {
  nlohmann::ordered_json j;
  j["last_play_root"] =
      settings.last_play_root ? nlohmann::ordered_json(*settings.last_play_root) : nullptr;
  j["recent_play_roots"] = settings.recent_play_roots;
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::string> get_last_play_root(const PathResolver& paths) {
  return read_settings(paths).last_play_root;
}

std::vector<std::string> get_recent_play_roots(const PathResolver& paths) {
  return read_settings(paths).recent_play_roots;
}

Status set_last_play_root(const PathResolver& paths, const std::string& path) {
  Result<std::string> file = settings_path(paths);
  if (!file) return fail(file.error());
  Settings settings = read_settings(paths);
  std::vector<std::string>& recent = settings.recent_play_roots;
  recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
  recent.insert(recent.begin(), path);
  if (recent.size() > max_recent_play_roots) recent.resize(max_recent_play_roots);
  settings.last_play_root = path;
  return write_file(*file, format_settings(settings));
}

}  // namespace narvi::play_root

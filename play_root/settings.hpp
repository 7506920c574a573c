#pragma once
// The per-user settings file: the play-root opened last and the recently opened ones.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace narvi::play_root {

// Where the resolver looks for the user's folders; tests replace it.
struct Environment {
  std::function<std::optional<std::string>(const char* name)> variable;
  std::function<std::optional<std::string>()> account_home;  // from the user database
  static Environment system();
};

class PathResolver {
 public:
  explicit PathResolver(std::string application_id,
                        Environment environment = Environment::system());

  // XDG_CONFIG_HOME when absolute, else ~/.config, joined with the application identifier.
  Result<std::string> config_dir() const;
  // XDG_STATE_HOME when absolute, else ~/.local/state, joined with the application identifier:
  // what must outlive a crash without being a document or a setting.
  Result<std::string> state_dir() const;

 private:
  Result<std::string> user_dir(const char* variable, std::string_view below_home) const;

  std::string application_id_;
  Environment environment_;
};

struct Settings {
  std::optional<std::string> last_play_root;
  std::vector<std::string> recent_play_roots;
};

inline constexpr std::size_t max_recent_play_roots = 5;

// The path of settings.json after creating its folder.
Result<std::string> settings_path(const PathResolver& paths);

// Never fails: any problem gives the defaults.
Settings read_settings(const PathResolver& paths);

// Reads a settings text; nothing when it does not hold valid settings.
std::optional<Settings> parse_settings(std::string_view text);

// The file's pretty form.
std::string format_settings(const Settings& settings);

std::optional<std::string> get_last_play_root(const PathResolver& paths);
std::vector<std::string> get_recent_play_roots(const PathResolver& paths);
Status set_last_play_root(const PathResolver& paths, const std::string& path);

}  // namespace narvi::play_root

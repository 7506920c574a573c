#pragma once
// Helpers shared by the playlist tests: a scratch folder, whole-file reads and writes, and a
// canonical text of a value tree for comparing parses.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "playlist/json_value.hpp"

namespace narvi::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "narvi-playlist-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Names of the entries, sorted; for checking that nothing stray was left behind.
  std::vector<std::string> entries() const { return entries_of(path_); }
  static std::vector<std::string> entries_of(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string hex_bytes(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

// Numbers as the bits of a double (integers converted, -0 taken as 0, every NaN alike), strings as
// hex of their UTF-8. With js_objects, objects get the member semantics of a JavaScript object: a
// repeated name keeps its first place and its last value, and array-index names come first in
// numeric order; that is what a JSON5 reader for JavaScript produces.
inline std::string canonical(const json::Value& v, bool js_objects = false) {
  auto number = [](double d) {
    if (std::isnan(d)) return std::string("n:nan");
    if (d == 0) d = 0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "n:%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(d)));
    return std::string(buffer);
  };
  switch (v.kind()) {
    case json::Value::Kind::null: return "null";
    case json::Value::Kind::boolean: return v.as_bool() ? "true" : "false";
    case json::Value::Kind::integer: return number(static_cast<double>(v.as_integer()));
    case json::Value::Kind::number: return number(v.as_number());
    case json::Value::Kind::string: return "s:" + hex_bytes(v.as_string());
    case json::Value::Kind::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < v.as_array().size(); ++i)
        out += (i ? "," : "") + canonical(v.as_array()[i], js_objects);
      return out + "]";
    }
    case json::Value::Kind::object: {
      std::vector<std::pair<std::string, const json::Value*>> members;
      for (const json::Member& m : v.as_object()) {
        auto same = std::find_if(members.begin(), members.end(), [&](const auto& e) { return e.first == m.name; });
        if (js_objects && same != members.end())
          same->second = &m.value;
        else
          members.emplace_back(m.name, &m.value);
      }
      if (js_objects) {
        auto index = [](const std::string& name) -> long long {
          if (name.empty() || name.size() > 10 || (name.size() > 1 && name[0] == '0')) return -1;
          long long n = 0;
          for (char c : name) {
            if (c < '0' || c > '9') return -1;
            n = n * 10 + (c - '0');
          }
          return n < 4294967295LL ? n : -1;
        };
        std::stable_sort(members.begin(), members.end(), [&](const auto& a, const auto& b) {
          const long long ia = index(a.first), ib = index(b.first);
          if (ia >= 0 && ib >= 0) return ia < ib;
          return ia >= 0 && ib < 0;
        });
      }
      std::string out = "{";
      for (std::size_t i = 0; i < members.size(); ++i)
        out += (i ? "," : "") + std::string("s:") + hex_bytes(members[i].first) + ":" +
               canonical(*members[i].second, js_objects);
      return out + "}";
    }
  }
  return "?";
}

// Runs `body` as a user without privileges and hands back its text. As root, that is a child
// process that drops to the unprivileged "nobody" ids, so permission checks really apply; nullopt
// when that is not possible. Everything `body` touches must be reachable for that user.
inline std::optional<std::string> run_unprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(77);
    const std::string out = body();
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) ::_exit(1);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace narvi::test

#include "playlist/document.hpp"

#include <array>
#include <charconv>
#include <type_traits>

#include "playlist/json5.hpp"

namespace narvi {
namespace {

// Reads records out of a value tree. V is `const json::Value` when the tree belongs to the caller
// (its strings are copied) or `json::Value` when it is ours to consume (its strings are moved).
template <class V>
class Reader {
 public:
  explicit Reader(bool from_file) : from_file_(from_file) {}

  std::string take_error() { return std::move(error_); }

  bool read(V& v, std::string& out) {
    if (!v.is_string()) return wrong_type(v, "a string");
    if constexpr (std::is_const_v<V>)
      out = v.as_string();
    else
      out = std::move(v.as_string());
    return true;
  }

  bool read(V& v, std::int64_t& out) {
    if (!v.is_integer()) return wrong_type(v, "i64");
    out = v.as_integer();
    return true;
  }

  template <class T>
  bool read(V& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    return read(v, out.emplace());
  }

  template <class T>
  bool read(V& v, std::vector<T>& out) {
    if (!v.is_array()) return wrong_type(v, "a sequence");
    auto& elements = v.as_array();
    out.reserve(elements.size());
    for (auto& element : elements)
      if (!read(element, out.emplace_back())) return false;
    return true;
  }

  bool read(V& v, SerialTrigger& out) {
    static constexpr std::array<std::string_view, 2> names{"receive", "jump_to"};
    return read_record(v, "struct SerialTrigger", names, 0b11, [&](std::size_t i, V& m) {
      return i == 0 ? read(m, out.receive) : read(m, out.jump_to);
    });
  }

  bool read(V& v, TimeTrigger& out) {
    static constexpr std::array<std::string_view, 2> names{"elapsed_ms", "send"};
    return read_record(v, "struct TimeTrigger", names, 0b11, [&](std::size_t i, V& m) {
      return i == 0 ? read(m, out.elapsed_ms) : read(m, out.send);
    });
  }

  template <class ItemT>
    requires std::is_same_v<ItemT, Item> || std::is_same_v<ItemT, RawItem>
  bool read(V& v, ItemT& out) {
    static constexpr std::array<std::string_view, 11> names{
        "type",          "id",          "file",           "volume", "timeout", "next", "reversed_file",
        "on_start_send", "on_end_send", "serial_triggers", "time_triggers"};
    constexpr unsigned required = std::is_same_v<ItemT, Item> ? 0b111 : 0b101;
    return read_record(v, from_file_ ? "struct RawItem" : "struct Item", names, required,
                       [&](std::size_t i, V& m) {
                         switch (i) {
                           case 0: return read(m, out.type);
                           case 1: return read(m, out.id);
                           case 2: return read(m, out.file);
                           case 3: return read(m, out.volume);
                           case 4: return read(m, out.timeout);
                           case 5: return read(m, out.next);
                           case 6: return read(m, out.reversed_file);
                           case 7: return read(m, out.on_start_send);
                           case 8: return read(m, out.on_end_send);
                           case 9: return read(m, out.serial_triggers);
                           default: return read(m, out.time_triggers);
                         }
                       });
  }

  template <class Doc>
    requires std::is_same_v<Doc, PlaylistFile> || std::is_same_v<Doc, RawPlaylistFile>
  bool read(V& v, Doc& out) {
    static constexpr std::array<std::string_view, 4> names{"play_start", "media_path", "authored_with",
                                                           "playlist"};
    return read_record(v, from_file_ ? "struct RawPlaylistFile" : "struct PlaylistFile", names, 0,
                       [&](std::size_t i, V& m) {
                         switch (i) {
                           case 0: return read(m, out.play_start);
                           case 1: return read(m, out.media_path);
                           case 2: return read(m, out.authored_with);
                           default: return read(m, out.playlist);
                         }
                       });
  }

 private:
  bool wrong_type(const json::Value& v, std::string_view expected) {
    error_ = "invalid type: " + json::describe(v) + ", expected " + std::string(expected);
    return false;
  }

  // Members are visited in source order, so the first problem in the text is the one reported;
  // unknown names are skipped however often they occur.
  template <std::size_t N, class ReadMember>
  bool read_record(V& v, std::string_view record, const std::array<std::string_view, N>& names,
                   unsigned required, ReadMember read_member) {
    static_assert(N <= 32);
    if (!v.is_object()) return wrong_type(v, record);
    unsigned seen = 0;
    for (auto& member : v.as_object()) {
      std::size_t i = 0;
      while (i < N && names[i] != member.name) ++i;
      if (i == N) continue;
      if (seen & (1u << i)) {
        error_ = "duplicate field `" + std::string(names[i]) + "`";
        return false;
      }
      seen |= 1u << i;
      if (!read_member(i, member.value)) return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if ((required & (1u << i)) && !(seen & (1u << i))) {
        error_ = "missing field `" + std::string(names[i]) + "`";
        return false;
      }
    }
    return true;
  }

  bool from_file_;
  std::string error_;
};

// --- writing ---

class Writer {
 public:
  explicit Writer(bool pretty, std::size_t estimate) : pretty_(pretty) { out_.reserve(estimate); }

  std::string take() { return std::move(out_); }

  void write(const PlaylistFile& doc) {
    open('{');
    key("play_start");
    string(doc.play_start);
    key("media_path");
    string(doc.media_path);
    if (doc.authored_with) {
      key("authored_with");
      string(*doc.authored_with);
    }
    key("playlist");
    list(doc.playlist, [&](const Item& item) { write(item); });
    close('}');
  }

 private:
  void write(const Item& item) {
    open('{');
    key("type");
    string(item.type);
    key("id");
    string(item.id);
    key("file");
    string(item.file);
    optional("volume", item.volume);
    optional("timeout", item.timeout);
    optional("next", item.next);
    optional("reversed_file", item.reversed_file);
    optional("on_start_send", item.on_start_send);
    optional("on_end_send", item.on_end_send);
    key("serial_triggers");
    list(item.serial_triggers, [&](const SerialTrigger& t) {
      open('{');
      key("receive");
      integer(t.receive);
      key("jump_to");
      string(t.jump_to);
      close('}');
    });
    key("time_triggers");
    list(item.time_triggers, [&](const TimeTrigger& t) {
      open('{');
      key("elapsed_ms");
      integer(t.elapsed_ms);
      key("send");
      integer(t.send);
      close('}');
    });
    close('}');
  }

  template <class T, class Each>
  void list(const std::vector<T>& elements, Each each) {
    if (elements.empty()) {
      out_ += "[]";
      return;
    }
    open('[');
    for (const T& element : elements) {
      separate();
      each(element);
    }
    close(']');
  }

  void open(char bracket) {
    out_ += bracket;
    ++depth_;
    first_ = true;
  }

  void close(char bracket) {
    --depth_;
    new_line();
    out_ += bracket;
    first_ = false;
  }

  // Before each member or element: the comma after the previous one and the line it stands on.
  void separate() {
    if (!first_) out_ += ',';
    first_ = false;
    new_line();
  }

  void new_line() {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(depth_ * 2, ' ');
  }

  void key(std::string_view name) {
    separate();
    out_ += '"';
    out_ += name;
    out_ += pretty_ ? "\": " : "\":";
  }

  template <class T>
  void optional(std::string_view name, const std::optional<T>& value) {
    if (!value) return;
    key(name);
    if constexpr (std::is_same_v<T, std::string>)
      string(*value);
    else
      integer(*value);
  }

  void integer(std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
  }

  void string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out_ += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out_.append(text.data() + run, i - run);
      run = i + 1;
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\t': out_ += "\\t"; break;
        case '\n': out_ += "\\n"; break;
        case '\f': out_ += "\\f"; break;
        case '\r': out_ += "\\r"; break;
        default:
          out_ += "\\u00";
          out_ += hex[c >> 4];
          out_ += hex[c & 0xF];
      }
    }
    out_.append(text.data() + run, text.size() - run);
    out_ += '"';
  }

  bool pretty_;
  bool first_ = true;
  std::size_t depth_ = 0;
  std::string out_;
};

std::size_t size_estimate(const PlaylistFile& doc, bool pretty) {
  std::size_t size = 128 + doc.play_start.size() + doc.media_path.size();
  for (const Item& item : doc.playlist) {
    size += (pretty ? 260 : 120) + item.type.size() + item.id.size() + item.file.size();
    size += (pretty ? 60 : 40) * (item.serial_triggers.size() + item.time_triggers.size());
  }
  return size;
}

}  // namespace

Result<RawPlaylistFile> read_raw_playlist(json::Value&& value) {
  Reader<json::Value> reader(true);
  RawPlaylistFile doc;
  if (!reader.read(value, doc)) return fail(reader.take_error());
  return doc;
}

Result<RawPlaylistFile> read_playlist_text(std::string_view text) {
  Result<json::Value> value = json5::parse(text);
  if (!value) return fail(std::move(value).error());
  return read_raw_playlist(std::move(value).value());
}

Result<PlaylistFile> read_document(const json::Value& value) {
  Reader<const json::Value> reader(false);
  PlaylistFile doc;
  if (!reader.read(value, doc)) return fail(reader.take_error());
  return doc;
}

std::string write_compact(const PlaylistFile& doc) {
  Writer writer(false, size_estimate(doc, false));
  writer.write(doc);
  return writer.take();
}

std::string write_file_text(const PlaylistFile& doc) {
  Writer writer(true, size_estimate(doc, true));
  writer.write(doc);
  return writer.take();
}

}  // namespace narvi

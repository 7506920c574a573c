/*
 * Turns JSON value trees into playlist records and records back into JSON text, both driven by one
 * compile-time table of fields per record type. Reading goes from parsed text to a value tree to
 * Reader, which matches member names against the table and recurses through overloads of read()
 * chosen by each field's C++ type. The first problem stops the whole read and its message becomes
 * the failed result, so a half-filled record is not handed out. Writer walks the same tables in
 * order and keeps its comma and indent state between calls. A raw item, whose id may be missing,
 * becomes a full item through with_id().
 */
#include "playlist/document.hpp"

#include <array>
#include <charconv>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/json5.hpp"
#include "core/json_text.hpp"

namespace narvi {
namespace {

// --- the records' fields, listed once for reading and writing ---

template <class Record, class T>
struct Field {
  std::string_view name;
  T Record::*member;
  // An absent member is an error when this is set; otherwise the record keeps the value it was
  // constructed with.
  bool required;
};

template <class Record, class T>
constexpr Field<Record, T> field(std::string_view name, T Record::*member, bool required = false) {
  return {name, member, required};
}

// Each record's name in "expected struct …" messages and its fields in the order they are
// written; reading takes them in any order.
template <class R>
struct Fields;

template <>
struct Fields<SerialTrigger> {
  static constexpr std::string_view record = "struct SerialTrigger";
  static constexpr auto list = std::tuple{field("receive", &SerialTrigger::receive, true),
                                          field("jump_to", &SerialTrigger::jump_to, true)};
};

template <>
struct Fields<TimeTrigger> {
  static constexpr std::string_view record = "struct TimeTrigger";
  static constexpr auto list = std::tuple{field("elapsed_ms", &TimeTrigger::elapsed_ms, true),
                                          field("send", &TimeTrigger::send, true)};
};

template <class Id>
struct Fields<BasicItem<Id>> {
  using I = BasicItem<Id>;
  // The id type decides both the record's name in messages and whether "id" must be present.
  static constexpr bool has_id = std::is_same_v<Id, std::string>;
  static constexpr std::string_view record = has_id ? "struct Item" : "struct RawItem";
  static constexpr auto list = std::tuple{field("type", &I::type, true),
                                          field("id", &I::id, has_id),
                                          field("file", &I::file, true),
                                          field("volume", &I::volume),
                                          field("timeout", &I::timeout),
                                          field("next", &I::next),
                                          field("reversed_file", &I::reversed_file),
                                          field("on_start_send", &I::on_start_send),
                                          field("on_end_send", &I::on_end_send),
                                          field("serial_triggers", &I::serial_triggers),
                                          field("time_triggers", &I::time_triggers)};
};

template <class ItemT>
struct Fields<BasicPlaylistFile<ItemT>> {
  using D = BasicPlaylistFile<ItemT>;
  static constexpr std::string_view record =
      std::is_same_v<ItemT, Item> ? "struct PlaylistFile" : "struct RawPlaylistFile";
  // Nothing is required here, so an empty object reads successfully and leaves the record's
  // defaults.
  static constexpr auto list =
      std::tuple{field("play_start", &D::play_start), field("media_path", &D::media_path),
                 field("authored_with", &D::authored_with), field("playlist", &D::playlist)};
};

// Fields has no general definition, so strings, integers, optionals and vectors fail this test and
// go to their own overloads of read().
template <class R>
concept IsRecord = requires {
  Fields<R>::list;
};

template <class R>
constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_const_t<decltype(Fields<R>::list)>>;

// Calls `visit` with field `index` of R's list.
template <class R, class Visit>
bool visit_field(std::size_t index, Visit&& visit) {
  // Turns a run-time index into a field whose type is known at compile time. For index 2, k passes
  // 0 and 1 without a match, then the third field is visited and the fold stops. An index past the
  // end visits nothing and gives false.
  return std::apply(
      [&](const auto&... fields) {
        std::size_t k = 0;
        bool result = false;
        // The fold stops at the field asked for; its own value is not needed.
        static_cast<void>(((k++ == index ? (result = visit(fields), true) : false) || ...));
        return result;
      },
      Fields<R>::list);
}

// Reads records out of a value tree. V is `const json::Value` when the tree belongs to the caller
// (its strings are copied) or `json::Value` when it is ours to consume (its strings are moved).
template <class V>
class Reader {
 public:
  // Moves the message out, so call it once, after a read() that returned false.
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
    // An explicit null reads the same as an absent optional member.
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
    // Elements are appended without clearing first. That holds because the records start out fresh
    // and a repeated member is refused before its value is read.
    out.reserve(elements.size());
    for (auto& element : elements)
      if (!read(element, out.emplace_back())) return false;
    return true;
  }

  template <IsRecord R>
  bool read(V& v, R& out) {
    static constexpr std::size_t n = field_count<R>;
    static constexpr auto names =
        std::apply([](const auto&... f) { return std::array<std::string_view, n>{f.name...}; },
                   Fields<R>::list);
    // Bit i stands for field i of the list. Item requires type, id and file, giving 1 + 2 + 4 = 7;
    // RawItem leaves out id, giving 5.
    static constexpr unsigned required = std::apply(
        [](const auto&... f) {
          unsigned bits = 0, bit = 1;
          ((bits |= f.required ? bit : 0, bit <<= 1), ...);
          return bits;
        },
        Fields<R>::list);
    // The lambda's read() resolves on the member's type, which is how nested lists and records
    // recurse with the same error_.
    return read_record(v, Fields<R>::record, names, required, [&](std::size_t i, V& m) {
      return visit_field<R>(i, [&](const auto& f) { return read(m, out.*f.member); });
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
    // Each field needs its own bit in the unsigned masks, so a longer list needs a wider type.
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
      // Marked before the value is read, so a null member counts as present and a second one as a
      // duplicate.
      seen |= 1u << i;
      if (!read_member(i, member.value)) return false;
    }
    // Absences are reported after the members present have been read, in list order. A RawItem
    // holding just "file" has seen = 4 against required = 5, so "type" is named.
    for (std::size_t i = 0; i < N; ++i) {
      if ((required & (1u << i)) && !(seen & (1u << i))) {
        error_ = "missing field `" + std::string(names[i]) + "`";
        return false;
      }
    }
    return true;
  }

  std::string error_;
};

// --- writing ---

class Writer {
 public:
  explicit Writer(bool pretty, std::size_t estimate) : pretty_(pretty) { out_.reserve(estimate); }

  std::string take() { return std::move(out_); }

  template <IsRecord R>
  void write(const R& record) {
    open('{');
    std::apply([&](const auto&... f) { (member(f.name, record.*f.member), ...); }, Fields<R>::list);
    close('}');
  }

 private:
  void member(std::string_view name, const std::string& value) {
    key(name);
    string(value);
  }

  void member(std::string_view name, std::int64_t value) {
    key(name);
    integer(value);
  }

  // An absent optional field is left out.
  template <class T>
  void member(std::string_view name, const std::optional<T>& value) {
    // Skipping before key() matters: no comma is written and first_ stays as it was.
    if (value) member(name, *value);
  }

  template <class T>
  void member(std::string_view name, const std::vector<T>& elements) {
    key(name);
    list(elements, [&](const T& element) { write(element); });
  }

  template <class T, class Each>
  void list(const std::vector<T>& elements, Each each) {
    // Without this shortcut the pretty form would put a line break between the two brackets.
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
    // The depth drops first so that the bracket lines up with the line that opened it. first_
    // becomes false because the enclosing level now holds at least this element.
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
    // The name is written unescaped, so names in the field lists must not need escaping.
    out_ += '"';
    out_ += name;
    out_ += pretty_ ? "\": " : "\":";
  }

  void integer(std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room; it adds no terminator, hence the explicit end.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
  }

  void string(std::string_view text) { json::append_string(out_, text); }

  bool pretty_;
  // True while the innermost open bracket has no element yet.
  bool first_ = true;
  std::size_t depth_ = 0;
  std::string out_;
};

// Just a reservation hint: the output may outgrow it. Pretty, one item with one trigger counts 128
// + 260 + 60 = 448 bytes plus the strings added here.
std::size_t size_estimate(const PlaylistFile& doc, bool pretty) {
  std::size_t size = 128 + doc.play_start.size() + doc.media_path.size();
  for (const Item& item : doc.playlist) {
    size += (pretty ? 260 : 120) + item.type.size() + item.id.size() + item.file.size();
    size += (pretty ? 60 : 40) * (item.serial_triggers.size() + item.time_triggers.size());
  }
  return size;
}

}  // namespace

Item with_id(RawItem&& raw, std::string id) {
  Item item;
  // The two lists name the same fields in the same order; only `id` differs in type.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    // Both parameters are references, so the types match exactly when the fields do. The id pair
    // differs and is skipped, which means an id held by `raw` is ignored in favour of the
    // argument.
    const auto carry = [](auto& from, auto& to) {
      if constexpr (std::is_same_v<decltype(from), decltype(to)>) to = std::move(from);
    };
    (carry(raw.*std::get<I>(Fields<RawItem>::list).member,
           item.*std::get<I>(Fields<Item>::list).member),
     ...);
  }
  (std::make_index_sequence<field_count<Item>>{});
  item.id = std::move(id);
  return item;
}

// Strings are moved out of `value` as they are read, even if a later member fails, so the caller
// must not rely on its contents afterwards.
Result<RawPlaylistFile> read_raw_playlist(json::Value&& value) {
  Reader<json::Value> reader;
  RawPlaylistFile doc;
  if (!reader.read(value, doc)) return fail(reader.take_error());
  return doc;
}

Result<RawPlaylistFile> read_playlist_text(std::string_view text) {
  Result<json::Value> value = json5::parse(text);
  if (!value) return fail(std::move(value).error());
  return read_raw_playlist(std::move(value).value());
}

// The const tree selects the copying reader, leaving `value` intact. Unlike the raw form, each
// item must have an id.
Result<PlaylistFile> read_document(const json::Value& value) {
  Reader<const json::Value> reader;
  PlaylistFile doc;
  if (!reader.read(value, doc)) return fail(reader.take_error());
  return doc;
}

std::string write_compact(const PlaylistFile& doc) {
  Writer writer(false, size_estimate(doc, false));
  writer.write(doc);
  return writer.take();
}

// Indents by two spaces per level and ends at the closing brace, with no final line break.
std::string write_file_text(const PlaylistFile& doc) {
  Writer writer(true, size_estimate(doc, true));
  writer.write(doc);
  return writer.take();
}

}  // namespace narvi

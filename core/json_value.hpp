#pragma once
// The value tree produced by the JSON5 reader. Objects keep their members in source order and
// keep duplicated names, so that typed readers can refuse a member given twice.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace narvi::json {

struct Member;

class Value {
 public:
  enum class Kind : std::uint8_t { null, boolean, integer, number, string, array, object };
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;

  Value() = default;
  // Defined below Member: building an object needs Member complete.
  static Value make_null();
  static Value make_bool(bool b);
  static Value make_integer(std::int64_t i);
  static Value make_number(double d);
  static Value make_string(std::string s);
  static Value make_array(Array a);
  static Value make_object(Object o);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_integer() const { return kind() == Kind::integer; }
  bool is_number() const { return kind() == Kind::number; }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  bool as_bool() const { return std::get<1>(data_); }
  std::int64_t as_integer() const { return std::get<2>(data_); }
  double as_number() const { return std::get<3>(data_); }
  const std::string& as_string() const { return std::get<4>(data_); }
  std::string& as_string() { return std::get<4>(data_); }
  const Array& as_array() const { return std::get<5>(data_); }
  Array& as_array() { return std::get<5>(data_); }
  const Object& as_object() const { return std::get<6>(data_); }
  Object& as_object() { return std::get<6>(data_); }

  // First member with this exact name, or nullptr (also when this is not an object).
  const Value* find(std::string_view name) const;

 private:
  using Data = std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Object>;
  explicit Value(Data d);
  Data data_;
};

struct Member {
  std::string name;
  Value value;
};

inline Value::Value(Data d) : data_(std::move(d)) {}
inline Value Value::make_null() { return Value(); }
inline Value Value::make_bool(bool b) { return Value(Data(std::in_place_index<1>, b)); }
inline Value Value::make_integer(std::int64_t i) { return Value(Data(std::in_place_index<2>, i)); }
inline Value Value::make_number(double d) { return Value(Data(std::in_place_index<3>, d)); }
inline Value Value::make_string(std::string s) {
  return Value(Data(std::in_place_index<4>, std::move(s)));
}
inline Value Value::make_array(Array a) {
  return Value(Data(std::in_place_index<5>, std::move(a)));
}
inline Value Value::make_object(Object o) {
  return Value(Data(std::in_place_index<6>, std::move(o)));
}

inline const Value* Value::find(std::string_view name) const {
  if (!is_object()) return nullptr;
  for (const Member& m : as_object())
    if (m.name == name) return &m.value;
  return nullptr;
}

// How a value is named in "invalid type: <found>, expected <what>" messages:
// null, boolean `true`, integer `5`, floating point `1.5`, string "abc", sequence, map.
std::string describe(const Value& value);

}  // namespace narvi::json

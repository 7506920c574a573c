/*
 * Turns a parsed value into the short phrase used in type errors, spelling out scalars but naming
 * only the type of arrays and objects.
 */
#include "core/json_value.hpp"

#include <charconv>
#include <cmath>

namespace narvi::json {

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null: return "null";
    case Value::Kind::boolean: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::integer: return "integer `" + std::to_string(value.as_integer()) + "`";
    case Value::Kind::number: {
      double d = value.as_number();
      // NaN and the infinities must leave before the formatting below, which would turn inf into
      // inf.0.
      if (std::isnan(d)) return "floating point `NaN`";
      if (std::isinf(d)) return d > 0 ? "floating point `inf`" : "floating point `-inf`";
      // Shortest text that reads back as the same double, so 0.1 shows as 0.1.
      char buffer[64];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
      std::string text(buffer, result.ptr);
      // A whole double prints without a point, so 1 becomes 1.0 and can't be mistaken for an
      // integer; 1e+100 has its e and stays.
      if (text.find_first_of(".e") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case Value::Kind::string: {
      std::string out = "string \"";
      for (char c : value.as_string()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      return out + "\"";
    }
    case Value::Kind::array: return "sequence";
    case Value::Kind::object: return "map";
  }
  return "value";
}

}  // namespace narvi::json

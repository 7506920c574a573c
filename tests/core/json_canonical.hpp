#pragma once
// A canonical text of a value tree, for comparing parses with the reference reader's.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_value.hpp"

namespace narvi::test {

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
    std::snprintf(buffer, sizeof buffer, "n:%016llx",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(d)));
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
        auto same = std::find_if(members.begin(), members.end(),
                                 [&](const auto& e) { return e.first == m.name; });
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

}  // namespace narvi::test

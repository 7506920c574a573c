#pragma once
// A JSON5 reader: the playlist file, the settings file and the bridge's JSON arguments (plain JSON
// is JSON5) all come through here.
//
// Values: an integer literal (decimal without fraction or exponent, or hexadecimal, with an
// optional sign) is Kind::integer, so `-0` is the integer 0; every other number (`1.0`, `1e2`,
// `.5`, `Infinity`, `NaN`) is Kind::number. Objects keep every member in source order, duplicates
// included; the typed readers decide what a duplicate means.
//
// Refused beyond the grammar, each with a positioned message:
//  - integer literals outside the signed 64-bit range ("integer `…` is out of the signed 64-bit
//    range"), never wrapped and never rounded to a double;
//  - `\u` escapes that leave a lone surrogate, since the text could not be held as UTF-8;
//  - invalid UTF-8 anywhere ("invalid UTF-8");
//  - nesting of arrays and objects deeper than `max_depth` ("nesting deeper than 256 levels").
//
// Every syntax error reads "<what went wrong>[, expected <what would fit>] at line L column C",
// lines and columns counted from 1 and columns in characters, for example
// "unexpected `}`, expected a value at line 3 column 9" or
// "unexpected end of input, expected `,` or `]` at line 1 column 7".
#include <string_view>

#include "core/json_value.hpp"
#include "core/result.hpp"

namespace narvi::json5 {

inline constexpr int max_depth = 256;

Result<json::Value> parse(std::string_view text);

}  // namespace narvi::json5

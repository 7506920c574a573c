#pragma once
// Character classes the JSON5 lexer needs beyond ASCII. The tables are generated
// (core/tools/gen_unicode_tables.mjs); ASCII callers should test their own fast paths first.

namespace narvi::unicode {

bool is_id_start(char32_t c);         // letters (Lu Ll Lt Lm Lo) and letter numbers (Nl)
bool is_id_part(char32_t c);          // is_id_start plus Mn Mc Nd Pc, ZWNJ and ZWJ
bool is_space_separator(char32_t c);  // Zs

}  // namespace narvi::unicode

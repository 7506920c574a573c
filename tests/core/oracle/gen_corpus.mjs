// Writes a corpus of JSON5 texts, valid and invalid, together with what the `json5` package makes
// of each one; the C++ reader must agree. Usage: node gen_corpus.mjs OUT.jsonl [SEED]
//
// Each line: {"t": hex of the UTF-8 text, "ok": accepted?, "v": canonical value, "big": an integer
// of magnitude 2^63 or more was read, "lone": a string holds a lone surrogate, or the text has a
// surrogate escape without its partner}. Where "big" or
// "lone" is set, the C++ reader may refuse on purpose (it keeps integers exact and strings UTF-8).
import { writeFileSync } from 'node:fs';
import JSON5 from 'json5';

const out = process.argv[2];
if (!out) throw new Error('usage: node gen_corpus.mjs OUT.jsonl [SEED]');
let seed = Number(process.argv[3] ?? 20240611) >>> 0;

function random() {
  // mulberry32: small, seedable, good enough to vary texts reproducibly.
  seed = (seed + 0x6d2b79f5) >>> 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const int = (n) => Math.floor(random() * n);
const pick = (list) => list[int(list.length)];
const chance = (p) => random() < p;
const hex = (n, width) => n.toString(16).padStart(width, '0');

// --- building valid texts, with every JSON5 liberty ---

const spaces = [
  ' ',
  '  ',
  '\t',
  '\n',
  '\r\n',
  '\r',
  '\v',
  '\f',
  '\u00A0',
  '\uFEFF',
  '\u2028',
  '\u2029',
  '\u3000',
  '\u2003',
  '\u1680',
  '\u202F',
  '// note\n',
  '//\u2028',
  '/* c */',
  '/* multi\nline * / */',
  '/**/',
  '// é\r\n',
];
function gap() {
  if (!chance(0.35)) return '';
  let s = '';
  for (let i = int(3); i >= 0; i--) s += pick(spaces);
  return s;
}

const letters = ['a', 'Z', '$', '_', 'é', 'ß', 'Ω', 'Ж', '中', 'ǅ', 'ʰ', 'Ⅻ', 'ⸯ', '\u{10400}', 'ｱ'];
const continuing = ['0', '9', '\u0301', '\u0903', '\u0663', '\u203F', '\u200C', '\u200D', 'ŉ', '_'];
function nameEscape(ch) {
  const cp = ch.codePointAt(0);
  return cp > 0xffff ? ch : '\\u' + hex(cp, 4);
}
function identifier() {
  let s = chance(0.15) ? nameEscape(pick(letters)) : pick(letters);
  for (let i = int(5); i > 0; i--) {
    const ch = chance(0.5) ? pick(letters) : pick(continuing);
    s += chance(0.1) ? nameEscape(ch) : ch;
  }
  if (chance(0.05)) s = pick(['null', 'true', 'Infinity', 'NaN', 'if', 'class', '__proto__x']);
  return s;
}

const rawChars = [
  'a',
  'b',
  ' ',
  'é',
  '中',
  '😀',
  '\u2028',
  '\u2029',
  '\u00A0',
  '\uFEFF',
  '\t',
  '\u0001',
  '\u007F',
  '/',
  '1',
  '0',
];
function stringLiteral() {
  const q = chance(0.5) ? '"' : "'";
  let s = q;
  for (let i = int(8); i > 0; i--) {
    const r = random();
    if (r < 0.45) s += pick(rawChars);
    else if (r < 0.5) s += q === '"' ? "'" : '"';
    else if (r < 0.6) s += '\\' + pick(['b', 'f', 'n', 'r', 't', 'v', '0', '\\', '/', "'", '"', 'a', 'é', ' ']);
    else if (r < 0.67) s += '\\x' + hex(int(256), 2);
    else if (r < 0.77) {
      let cp = int(0x10000);
      if (cp >= 0xd800 && cp <= 0xdfff) cp = 0xe000;
      s += '\\u' + (chance(0.5) ? hex(cp, 4) : hex(cp, 4).toUpperCase());
    } else if (r < 0.82) s += '\\uD83D\\uDE00';
    else if (r < 0.84) s += '\\u' + pick(['D800', 'dbff', 'DC00', 'dfff']);
    else if (r < 0.97) s += '\\' + pick(['\n', '\r\n', '\r', '\u2028', '\u2029']);
    else s += pick(['\\1', '\\x', '\\u12', '\n', '\\0' + '7', '\\u{41}']); // mostly invalid
  }
  return s + q;
}

function numberLiteral() {
  const sign = pick(['', '', '', '-', '+']);
  const r = random();
  if (r < 0.25) return sign + String(int(1000));
  if (r < 0.35)
    return (
      sign +
      pick([
        '9007199254740993',
        '9223372036854775807',
        '9223372036854775808',
        '18446744073709551615',
        '100000000000000000000',
        '1' + '0'.repeat(int(25)),
      ])
    );
  if (r < 0.5) return sign + pick(['0x', '0X']) + hex(int(0x100000), 1) + (chance(0.2) ? 'ffffffffffff' : '');
  if (r < 0.75) {
    const whole = pick(['', '0', '1', '12', '123456789']);
    const frac = pick(['', '5', '25', '000001', '3333333333333333333']);
    let s = whole;
    if (chance(0.7) || whole === '') s += '.' + frac;
    if (chance(0.4)) s += pick(['e', 'E']) + pick(['', '+', '-']) + pick(['0', '2', '10', '308', '309', '400', '324']);
    return sign + (s === '.' ? '0.5' : s);
  }
  if (r < 0.85) return sign + pick(['Infinity', 'NaN']);
  return sign + pick(['0', '0.0', '0e0', '.0', '0.']);
}

function value(depth) {
  const r = random();
  if (depth > 4 || r < 0.45) {
    const s = random();
    if (s < 0.1) return pick(['null', 'true', 'false']);
    if (s < 0.55) return numberLiteral();
    return stringLiteral();
  }
  if (r < 0.72) {
    const parts = [];
    for (let i = int(5); i > 0; i--) parts.push(gap() + value(depth + 1) + gap());
    return '[' + gap() + parts.join(',') + (parts.length && chance(0.3) ? ',' : '') + gap() + ']';
  }
  const parts = [];
  for (let i = int(5); i > 0; i--) {
    const name = chance(0.6) ? identifier() : stringLiteral();
    parts.push(gap() + name + gap() + ':' + gap() + value(depth + 1) + gap());
  }
  return '{' + gap() + parts.join(',') + (parts.length && chance(0.3) ? ',' : '') + gap() + '}';
}

// --- breaking texts ---

const noise = [
  ',',
  ':',
  '[',
  ']',
  '{',
  '}',
  '"',
  "'",
  '\\',
  '/',
  '*',
  '0',
  '1',
  '.',
  'e',
  '+',
  '-',
  'x',
  'a',
  ' ',
  '\n',
  'I',
  'N',
  '\u2028',
  'é',
  '\u0000',
  '#',
  '\u00B7',
  '\u180E',
  'u',
];
function mutate(text) {
  const cps = Array.from(text);
  const at = int(cps.length + 1);
  switch (int(5)) {
    case 0:
      cps.splice(at, 1);
      break;
    case 1:
      cps.splice(at, 0, pick(noise));
      break;
    case 2:
      cps.splice(at, 1, pick(noise));
      break;
    case 3:
      cps.length = Math.min(cps.length, at);
      break;
    default:
      cps.splice(at, 0, ...cps.slice(int(cps.length), int(cps.length) + 1 + int(6)));
  }
  return cps.join('');
}

// --- corners written out by hand ---

const corners = [
  '',
  ' ',
  '//',
  '/**/',
  '/*',
  '*/',
  'null',
  'nul',
  'true ',
  'True',
  'undefined',
  '{}',
  '[]',
  '[,]',
  '{,}',
  '[1,,]',
  '[1,]',
  '{a:1,}',
  '{a:1,,}',
  '{"a" 1}',
  '{a b:1}',
  '{1:1}',
  '{-a:1}',
  '{a-b:1}',
  '{\\u0061:1}',
  '{\\u0020:1}',
  '{\\u0030a:1}',
  '{a\\u0030:1}',
  '{\\x61:1}',
  '{\\ua:1}',
  '{\\uD835\\uDC00:1}',
  '\\u006eull',
  '{a:\\u0031}',
  '01',
  '00',
  '0',
  '-0',
  '+0',
  '0.',
  '.0',
  '.',
  '+.',
  '-.e1',
  '1e',
  '1e+',
  '1e-5',
  '1E5',
  '1.e5',
  '.5e-5',
  '0x',
  '0xG',
  '0x1.5',
  '0b1',
  '0o7',
  '1_000',
  '--1',
  '+-1',
  '- 1',
  '+ 1',
  'Infinity',
  '-Infinity',
  '+Infinity',
  'infinity',
  'Infinityx',
  'NaN',
  '-NaN',
  'nan',
  'NaNa',
  '[1a]',
  '1 a',
  '1 2',
  '"\\0"',
  '"\\01"',
  '"\\00"',
  '"\\1"',
  '"\\9"',
  '"\\x"',
  '"\\x4"',
  '"\\xg0"',
  '"\\u"',
  '"\\u123"',
  '"\\u{41}"',
  '"\\uD800"',
  '"\\uDC00\\uD800"',
  '"\\uD800\\uDC00"',
  '"\\uD83D"',
  '"a\nb"',
  '"a\rb"',
  '"a\u2028b"',
  '"a\\\u2028b"',
  '"a\\\r\nb"',
  "'a\"b'",
  '"a\'b"',
  '"\\\'"',
  "'\\\"'",
  '"\t"',
  '"\u0000"',
  '"\\\n"',
  '"',
  "'",
  '"abc',
  '\'abc"',
  '[\u00A0]',
  '[\uFEFF1]',
  '\u180E1',
  '[\u200B]',
  '\u20281\u2029',
  '1//x',
  '1/*x*/',
  '1/x',
  '1/',
  '/ /1',
  '[1/**/,2]',
  '{a:1}/',
  '9223372036854775807',
  '-9223372036854775808',
  '9223372036854775808',
  '-9223372036854775809',
  '0x7fffffffffffffff',
  '0x8000000000000000',
  '-0x8000000000000000',
  '1e309',
  '-1e309',
  '1e-400',
  '4.9e-324',
  '2.4703282292062328e-324',
  '0.1',
  '1.7976931348623157e308',
  '{"__proto__x":1}',
  '{a:1,a:2}',
  '{"1":1,"0":2,b:3,"01":4,"4294967295":5,"4294967294":6}',
  '[[[[[]]]]]',
  '{a:{b:{c:{}}}}',
  '{"":1}',
  "{'':1}",
  '{é:1}',
  '{a\u00B7:1}',
  '{Ⅳ:1}',
  '{ⸯ:1}',
  '{a\u200C:1}',
  '{\u200C:1}',
  '{\u0301:1}',
  '{$:1}',
  '{_:1}',
  '{\u{10400}:1}',
  '"\u{1F600}"',
  '[true,false,null]',
  '[tru]',
  '{a:}',
  '{:1}',
  '{a:1 b:2}',
  '[1 2]',
  '["a" "b"]',
  '{"a":1"b":2}',
];

// --- judging ---

const TWO_63 = 2 ** 63;
function canonical(v, flags) {
  if (v === null) return 'null';
  if (typeof v === 'boolean') return String(v);
  if (typeof v === 'number') {
    if (Number.isNaN(v)) return 'n:nan';
    if (Number.isInteger(v) && Math.abs(v) >= TWO_63) flags.big = true;
    const view = new DataView(new ArrayBuffer(8));
    view.setFloat64(0, v === 0 ? 0 : v);
    return 'n:' + view.getBigUint64(0).toString(16).padStart(16, '0');
  }
  if (typeof v === 'string') {
    if (!v.isWellFormed()) flags.lone = true;
    return 's:' + Buffer.from(v, 'utf8').toString('hex');
  }
  if (Array.isArray(v)) return '[' + v.map((e) => canonical(e, flags)).join(',') + ']';
  return (
    '{' +
    Object.keys(v)
      .map((k) => canonical(k, flags) + ':' + canonical(v[k], flags))
      .join(',') +
    '}'
  );
}

const loneEscape =
  /\\u[dD][89abAB][0-9a-fA-F]{2}(?!\\u[dD][c-fC-F][0-9a-fA-F]{2})|(?<!\\u[dD][89abAB][0-9a-fA-F]{2})\\u[dD][c-fC-F][0-9a-fA-F]{2}/;
console.warn = () => {}; // the package warns about raw U+2028 in strings; that is no failure
const seen = new Set();
const lines = [];
function record(text) {
  if (seen.has(text)) return;
  seen.add(text);
  const flags = { big: false, lone: false };
  let ok = true;
  let v = null;
  try {
    v = canonical(JSON5.parse(text), flags);
  } catch (error) {
    if (!(error instanceof SyntaxError)) throw error;
    ok = false;
  }
  // A lone surrogate may also sit in a member that a later duplicate replaced; look at the text too.
  // Likewise for integers too large to keep exactly.
  const lone = flags.lone || loneEscape.test(text);
  const big = flags.big || /[0-9]{19}|0[xX][0-9a-fA-F]{16}/.test(text);
  lines.push(JSON.stringify({ t: Buffer.from(text, 'utf8').toString('hex'), ok, v, big, lone }));
}

for (const text of corners) {
  record(text);
  for (let i = 0; i < 3; i++) record(mutate(text));
}
for (let i = 0; i < 2500; i++) {
  const text = gap() + value(0) + gap();
  record(text);
  record(mutate(text));
  record(mutate(mutate(text)));
}
writeFileSync(out, lines.join('\n') + '\n');
const accepted = lines.filter((l) => l.includes('"ok":true')).length;
console.log(`json5 corpus: ${lines.length} texts, ${accepted} accepted, ${lines.length - accepted} refused -> ${out}`);

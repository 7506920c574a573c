/*
 * Pins down how playlist documents are read from JSON5 and written back, down to the wording of
 * refusals. There are two ways in: read_playlist_text takes a hand-editable file and gives a
 * RawPlaylistFile, while read_document takes an already parsed value and gives a PlaylistFile.
 * Going the other way, write_file_text makes the indented layout and write_compact the form
 * without white space. The closing round trip joins them: text is written, read as raw, turned
 * into items by assign_ids and compared with the start.
 */
#include "playlist/document.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/json5.hpp"
#include "playlist/load.hpp"

namespace narvi {
namespace {

struct ReadCase {
  std::string text;
  std::string error;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ReadCase;
// failures then show the JSON5 text instead of raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.text; }

class FileReadingRefuses : public testing::TestWithParam<ReadCase> {};

TEST_P(FileReadingRefuses, WithTheFirstError) {
  const Result<RawPlaylistFile> read = read_playlist_text(GetParam().text);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), GetParam().error);
}

// Joins string literals at compile time, so extra must be a literal and start with its own comma.
// The fixed part supplies the required type and file, which leaves extra as the only thing to
// refuse: ITEM(", id: 7") becomes {playlist: [{type: 'video', file: 'v.mp4', id: 7}]}.
#define ITEM(extra) "{playlist: [{type: 'video', file: 'v.mp4'" extra "}]}"

// The written kind counts, not the value: 1e2 is a whole number but spelled as floating point, so
// it is refused where an i64 is wanted. null is refused for play_start, playlist and
// serial_triggers, although optional members such as volume accept it. In {type: 5, file: 6} the
// first bad member ends the reading, so the message is about 5.
INSTANTIATE_TEST_SUITE_P(
    WrongKinds, FileReadingRefuses,
    testing::Values(
        ReadCase{"[]", "invalid type: sequence, expected struct RawPlaylistFile"},
        ReadCase{"5", "invalid type: integer `5`, expected struct RawPlaylistFile"},
        ReadCase{"'x'", "invalid type: string \"x\", expected struct RawPlaylistFile"},
        ReadCase{"null", "invalid type: null, expected struct RawPlaylistFile"},
        ReadCase{"{play_start: null}", "invalid type: null, expected a string"},
        ReadCase{"{media_path: []}", "invalid type: sequence, expected a string"},
        ReadCase{"{authored_with: {}}", "invalid type: map, expected a string"},
        ReadCase{"{playlist: null}", "invalid type: null, expected a sequence"},
        ReadCase{"{playlist: {}}", "invalid type: map, expected a sequence"},
        ReadCase{"{playlist: [[]]}", "invalid type: sequence, expected struct RawItem"},
        ReadCase{"{playlist: ['a']}", "invalid type: string \"a\", expected struct RawItem"},
        ReadCase{"{playlist: [{type: 5, file: 6}]}",
                 "invalid type: integer `5`, expected a string"},
        ReadCase{ITEM(", id: 7"), "invalid type: integer `7`, expected a string"},
        ReadCase{ITEM(", volume: 1.5"), "invalid type: floating point `1.5`, expected i64"},
        ReadCase{ITEM(", volume: 1e2"), "invalid type: floating point `100.0`, expected i64"},
        ReadCase{ITEM(", volume: 0.1"), "invalid type: floating point `0.1`, expected i64"},
        ReadCase{ITEM(", volume: -Infinity"), "invalid type: floating point `-inf`, expected i64"},
        ReadCase{ITEM(", volume: 1e300"), "invalid type: floating point `1e+300`, expected i64"},
        ReadCase{ITEM(", timeout: '5'"), "invalid type: string \"5\", expected i64"},
        ReadCase{ITEM(", on_start_send: true"), "invalid type: boolean `true`, expected i64"},
        ReadCase{ITEM(", on_end_send: NaN"), "invalid type: floating point `NaN`, expected i64"},
        ReadCase{ITEM(", next: 1"), "invalid type: integer `1`, expected a string"},
        ReadCase{ITEM(", reversed_file: []"), "invalid type: sequence, expected a string"},
        ReadCase{ITEM(", serial_triggers: null"), "invalid type: null, expected a sequence"},
        ReadCase{ITEM(", time_triggers: {}"), "invalid type: map, expected a sequence"},
        ReadCase{ITEM(", serial_triggers: [[65, 'a']]"),
                 "invalid type: sequence, expected struct SerialTrigger"},
        ReadCase{ITEM(", time_triggers: [5]"),
                 "invalid type: integer `5`, expected struct TimeTrigger"},
        ReadCase{ITEM(", serial_triggers: [{receive: '1', jump_to: 'a'}]"),
                 "invalid type: string \"1\", expected i64"},
        ReadCase{ITEM(", serial_triggers: [{receive: 1, jump_to: null}]"),
                 "invalid type: null, expected a string"},
        ReadCase{ITEM(", time_triggers: [{elapsed_ms: 0.5, send: 1}]"),
                 "invalid type: floating point `0.5`, expected i64"}));

// A repeated member is refused even when both values are null, so the reader has to remember that
// it met the name, not whether a value is held. An empty item reports type before file. An item is
// finished before the next outer member is looked at, which is why the absent file is reported
// ahead of a later play_start: 5.
INSTANTIATE_TEST_SUITE_P(
    MissingAndDuplicate, FileReadingRefuses,
    testing::Values(
        ReadCase{"{playlist: [{file: 'a'}]}", "missing field `type`"},
        ReadCase{"{playlist: [{type: 'video'}]}", "missing field `file`"},
        ReadCase{"{playlist: [{}]}", "missing field `type`"},
        ReadCase{ITEM(", serial_triggers: [{receive: 1}]"), "missing field `jump_to`"},
        ReadCase{ITEM(", serial_triggers: [{jump_to: 'a'}]"), "missing field `receive`"},
        ReadCase{ITEM(", time_triggers: [{send: 1}]"), "missing field `elapsed_ms`"},
        ReadCase{ITEM(", time_triggers: [{elapsed_ms: 1}]"), "missing field `send`"},
        ReadCase{"{play_start: 'a', play_start: 'b'}", "duplicate field `play_start`"},
        ReadCase{"{playlist: [], playlist: []}", "duplicate field `playlist`"},
        ReadCase{"{authored_with: null, authored_with: null}", "duplicate field `authored_with`"},
        ReadCase{ITEM(", id: 'a', id: 'b'"), "duplicate field `id`"},
        ReadCase{ITEM(", volume: null, volume: 5"), "duplicate field `volume`"},
        ReadCase{ITEM(", serial_triggers: [{receive: 1, receive: 2, jump_to: 'a'}]"),
                 "duplicate field `receive`"},
        // Members are taken in the order they stand; missing ones are looked for last.
        ReadCase{"{playlist: [{file: 'a', file: 'b'}]}", "duplicate field `file`"},
        ReadCase{"{playlist: [{type: 'video'}], play_start: 5}", "missing field `file`"},
        ReadCase{"{play_start: 5, playlist: [{type: 'video'}]}",
                 "invalid type: integer `5`, expected a string"},
        ReadCase{"{playlist: [{type: 'v', file: 'a', volume: 'x'}, {}]}",
                 "invalid type: string \"x\", expected i64"}));

// These errors come from the JSON5 parser and carry a position, unlike the refusals above. In the
// last case the fixed part of ITEM takes 41 characters and ", volume: " another 10, so the number
// starts at column 52; changing that macro moves it. The number is 2^63, one more than the largest
// i64.
INSTANTIATE_TEST_SUITE_P(
    SyntaxErrorsPassThrough, FileReadingRefuses,
    testing::Values(ReadCase{"{playlist: [}",
                             "unexpected `}`, expected a value at line 1 column 13"},
                    ReadCase{"", "unexpected end of input, expected a value at line 1 column 1"},
                    ReadCase{ITEM(", volume: 9223372036854775808"),
                             "integer `9223372036854775808` is out of the signed 64-bit range at "
                             "line 1 column 52"}));

TEST(FileReading, EmptyObjectGivesTheDefaults) {
  const Result<RawPlaylistFile> read = read_playlist_text("{}");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), RawPlaylistFile{});
  EXPECT_EQ(read.value().play_start, "");
  EXPECT_EQ(read.value().media_path, ".");
  EXPECT_FALSE(read.value().authored_with.has_value());
  EXPECT_TRUE(read.value().playlist.empty());
}

// Number spellings must not matter: 0x41 arrives as 65 and +7 as 7. 9007199254740993 is 2^53 + 1,
// which a double cannot hold, so it would come back changed if integers passed through floating
// point. The member called unknown appears twice without being refused, since the duplicate rule
// covers known members alone.
TEST(FileReading, ReadsEveryMemberAndTreatsNullOptionalsAsAbsent) {
  const Result<RawPlaylistFile> read = read_playlist_text(R"(
    // A hand-edited file with every JSON5 nicety.
    {
      play_start: 'intro', media_path: "media", authored_with: null, comment: 'dropped',
      playlist: [
        {type: 'video', file: 'videos/intro.mp4', volume: 80, timeout: null, next: 'menu',
         reversed_file: 'videos/intro_r.mp4', on_start_send: 0x41, on_end_send: -1,
         serial_triggers: [{receive: 300, jump_to: 'menu', note: 1}], time_triggers: [{elapsed_ms: 9007199254740993, send: +7}],
         unknown: {deep: [1, 2]}, unknown: null,},
        {type: 'image', id: '', file: 'images/menu.png', volume: null, next: null},
      ],
    })");
  ASSERT_TRUE(read.ok()) << read.error();
  RawPlaylistFile expected;
  expected.play_start = "intro";
  expected.media_path = "media";
  // timeout stays unset in this expected item, as null in the text must equal leaving the member
  // out.
  RawItem video;
  video.type = "video";
  video.file = "videos/intro.mp4";
  video.volume = 80;
  video.next = "menu";
  video.reversed_file = "videos/intro_r.mp4";
  video.on_start_send = 65;
  video.on_end_send = -1;
  video.serial_triggers = {{300, "menu"}};
  video.time_triggers = {{9007199254740993, 7}};
  RawItem image;
  image.type = "image";
  image.id = "";
  image.file = "images/menu.png";
  expected.playlist = {video, image};
  EXPECT_EQ(read.value(), expected);
}

struct DocumentCase {
  std::string json;
  std::string error;
};
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.json; }

class EditorDocumentRefuses : public testing::TestWithParam<DocumentCase> {};

// Parsing is asserted separately so that the refusal is known to come from read_document. Its
// messages name PlaylistFile and Item where the file reader names RawPlaylistFile and RawItem.
TEST_P(EditorDocumentRefuses, WithTheEditorsRecordNames) {
  const Result<json::Value> value = json5::parse(GetParam().json);
  ASSERT_TRUE(value.ok()) << value.error();
  const Result<PlaylistFile> read = read_document(value.value());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), GetParam().error);
}

// Here id is required and may not be null, while the file reader accepts an item without one.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorDocumentRefuses,
    testing::Values(
        DocumentCase{R"([])", "invalid type: sequence, expected struct PlaylistFile"},
        DocumentCase{R"({"playlist":[5]})", "invalid type: integer `5`, expected struct Item"},
        DocumentCase{R"({"playlist":[[]]})", "invalid type: sequence, expected struct Item"},
        DocumentCase{R"({"playlist":[{"type":"video","file":"a"}]})", "missing field `id`"},
        DocumentCase{R"({"playlist":[{"type":"video","id":"a"}]})", "missing field `file`"},
        DocumentCase{R"({"playlist":[{"type":"video","id":null,"file":"a"}]})",
                     "invalid type: null, expected a string"},
        DocumentCase{
            R"({"playlist":[{"type":"v","id":"a","file":"a","serial_triggers":[{"receive":1}]}]})",
            "missing field `jump_to`"},
        DocumentCase{R"({"play_start":"a","play_start":"a"})", "duplicate field `play_start`"}));

// Sends a document through write_compact, the parser and read_document. The i64 extremes would not
// survive a detour through a double in general, and the same item is stored twice, so the reader
// must let repeated ids through.
TEST(EditorDocument, ReadsWhatTheLoadResultWrites) {
  PlaylistFile doc;
  doc.play_start = "a";
  doc.authored_with = "canopy";
  Item item;
  item.type = "video";
  item.id = "a";
  item.file = "videos/a.mp4";
  item.timeout = std::numeric_limits<std::int64_t>::min();
  item.on_end_send = std::numeric_limits<std::int64_t>::max();
  item.time_triggers = {{1, 2}, {3, 4}};
  doc.playlist = {item, item};
  const Result<json::Value> value = json5::parse(write_compact(doc));
  ASSERT_TRUE(value.ok()) << value.error();
  const Result<PlaylistFile> read = read_document(value.value());
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), doc);
}

// Shared by the layout, compact and round-trip tests, so a change here means changing both
// expected texts. Between them the two items show optional members left out and written, and
// trigger lists both empty and filled.
PlaylistFile example_document() {
  PlaylistFile doc;
  doc.play_start = "intro";
  doc.authored_with = "bloom";
  Item intro;
  intro.type = "video";
  intro.id = "intro";
  intro.file = "videos/intro.mp4";
  intro.next = "menu";
  Item menu;
  menu.type = "image";
  menu.id = "menu";
  menu.file = "images/menu.png";
  menu.timeout = 5;
  menu.next = "intro";
  menu.serial_triggers = {{65, "intro"}};
  doc.playlist = {intro, menu};
  return doc;
}

// Unset optional members are left out altogether instead of being written as null, but the trigger
// lists still appear when empty, as []. No newline follows the last brace.
TEST(Writing, FileTextHasTheDocumentedLayoutByteForByte) {
  const std::string expected =
      "{\n"
      "  \"play_start\": \"intro\",\n"
      "  \"media_path\": \".\",\n"
      "  \"authored_with\": \"bloom\",\n"
      "  \"playlist\": [\n"
      "    {\n"
      "      \"type\": \"video\",\n"
      "      \"id\": \"intro\",\n"
      "      \"file\": \"videos/intro.mp4\",\n"
      "      \"next\": \"menu\",\n"
      "      \"serial_triggers\": [],\n"
      "      \"time_triggers\": []\n"
      "    },\n"
      "    {\n"
      "      \"type\": \"image\",\n"
      "      \"id\": \"menu\",\n"
      "      \"file\": \"images/menu.png\",\n"
      "      \"timeout\": 5,\n"
      "      \"next\": \"intro\",\n"
      "      \"serial_triggers\": [\n"
      "        {\n"
      "          \"receive\": 65,\n"
      "          \"jump_to\": \"intro\"\n"
      "        }\n"
      "      ],\n"
      "      \"time_triggers\": []\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(write_file_text(example_document()), expected);
}

TEST(Writing, CompactTextHasNoWhiteSpace) {
  EXPECT_EQ(
      write_compact(example_document()),
      R"({"play_start":"intro","media_path":".","authored_with":"bloom","playlist":[)"
      R"({"type":"video","id":"intro","file":"videos/intro.mp4","next":"menu","serial_triggers":[],"time_triggers":[]},)"
      R"({"type":"image","id":"menu","file":"images/menu.png","timeout":5,"next":"intro",)"
      R"("serial_triggers":[{"receive":65,"jump_to":"intro"}],"time_triggers":[]}]})");
}

TEST(Writing, EmptyDocumentAndEveryMemberInOrder) {
  EXPECT_EQ(write_file_text(PlaylistFile{}),
            "{\n  \"play_start\": \"\",\n  \"media_path\": \".\",\n  \"playlist\": []\n}");
  EXPECT_EQ(write_compact(PlaylistFile{}), R"({"play_start":"","media_path":".","playlist":[]})");

  PlaylistFile doc;
  // An explicitly empty media_path is written as "" and not replaced by the default ".".
  doc.media_path = "";
  // Filled by position, so the values follow the field order of Item. Every number is different,
  // so two members swapped by the writer would show up in the text below.
  Item item{"video", "a", "f", 1, 2, "n", "r", 3, 4, {{5, "j"}}, {{-6, 7}}};
  doc.playlist = {item};
  EXPECT_EQ(
      write_compact(doc),
      R"({"play_start":"","media_path":"","playlist":[{"type":"video","id":"a","file":"f","volume":1,"timeout":2,)"
      R"("next":"n","reversed_file":"r","on_start_send":3,"on_end_send":4,"serial_triggers":[{"receive":5,"jump_to":"j"}],)"
      R"("time_triggers":[{"elapsed_ms":-6,"send":7}]}]})");
}

struct EscapeCase {
  std::string text;
  std::string written;
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.written; }

class WritingEscapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(WritingEscapes, StringsAsJson) {
  PlaylistFile doc;
  doc.play_start = GetParam().text;
  EXPECT_EQ(write_compact(doc),
            R"({"play_start":)" + GetParam().written + R"(,"media_path":".","playlist":[]})");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WritingEscapes,
    testing::Values(EscapeCase{"plain", R"("plain")"}, EscapeCase{"a\"b\\c", R"("a\"b\\c")"},
                    EscapeCase{"\b\t\n\f\r", R"("\b\t\n\f\r")"},
                    EscapeCase{std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
                    EscapeCase{"\x7f/é中\U0001F600\u2028", "\"\x7f/é中\U0001F600\u2028\""},
                    EscapeCase{"videos/\"quoted\".mp4", R"("videos/\"quoted\".mp4")"}));

TEST(RoundTrip, WrittenFileReadsBackToTheSameDocument) {
  PlaylistFile doc = example_document();
  doc.media_path = "/abs/média";
  doc.authored_with.reset();
  // Holds values that are easily mistaken for absent ones: volume 0, an empty reversed_file and an
  // empty jump_to must survive beside a next that really is unset. 2^53 + 1 and both i64 extremes
  // check that numbers stay exact.
  Item odd{"video",
           "x\"\\\n\x01\x7f",
           "v/\t.mp4",
           0,
           std::numeric_limits<std::int64_t>::min(),
           std::nullopt,
           "",
           -1,
           9007199254740993,
           {{300, ""}, {-1, "menu"}},
           {{std::numeric_limits<std::int64_t>::max(), 256}}};
  doc.playlist.push_back(odd);
  for (const std::string& text : {write_file_text(doc), write_compact(doc)}) {
    Result<RawPlaylistFile> raw = read_playlist_text(text);
    ASSERT_TRUE(raw.ok()) << raw.error();
    // The raw result is rebuilt into a PlaylistFile by position. The three ids are distinct and
    // non-empty, and assign_ids must hand them back unchanged for the comparison to hold.
    PlaylistFile back{raw->play_start, raw->media_path, raw->authored_with,
                      assign_ids(raw->playlist)};
    EXPECT_EQ(back, doc);
    EXPECT_EQ(write_file_text(back), write_file_text(doc));
  }
}

}  // namespace
}  // namespace narvi

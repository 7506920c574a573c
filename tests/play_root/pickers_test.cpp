/*
 * Checks how the pickers turn a dialog's answer into a play-root folder or a path relative to it.
 * ScriptedDialogs replaces the real chooser behind the FileDialogs interface: it returns one fixed
 * Answer and records each request, so a test can compare what was asked as well as what came back.
 * An Answer is a path, an empty optional for a cancelled dialog, or an error, and the tests check
 * that the pickers keep these outcomes apart.
 */
#include "play_root/pickers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace narvi::play_root {
namespace {

using Answer = Result<std::optional<std::string>>;

// Answers as scripted and remembers what the picker asked for.
class ScriptedDialogs final : public FileDialogs {
 public:
  explicit ScriptedDialogs(Answer answer) : answer_(std::move(answer)) {}
  Answer choose_folder(std::optional<std::string> title,
                       std::optional<std::string> start) override {
    calls.push_back({"folder", std::move(title), std::move(start)});
    return answer_;
  }
  Answer choose_file(std::optional<std::string> title, std::optional<std::string> start) override {
    calls.push_back({"file", std::move(title), std::move(start)});
    return answer_;
  }
  struct Call {
    std::string kind;
    std::optional<std::string> title, start;
  };
  std::vector<Call> calls;

 private:
  Answer answer_;
};

Answer chosen(std::string path) { return std::optional<std::string>(std::move(path)); }
// Cancelling is a success without a value, so callers have to test ok() first and then the
// optional.
Answer cancelled() { return std::optional<std::string>(); }

TEST(PickPlayRootFolder, AsksForAnUntitledFolderChooserAndPassesTheAnswerOn) {
  ScriptedDialogs dialogs(chosen("/data/show"));
  const Answer a = pick_play_root_folder(dialogs);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value(), "/data/show");
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind, "folder");
  EXPECT_EQ(dialogs.calls[0].title, std::nullopt);
  EXPECT_EQ(dialogs.calls[0].start, std::nullopt);

  // 0xFF cannot occur in UTF-8, so it comes back as U+FFFD while the rest of the path is kept.
  ScriptedDialogs odd(chosen("/data/sh\xFFow"));
  EXPECT_EQ(pick_play_root_folder(odd).value(), "/data/sh\xEF\xBF\xBDow");
  ScriptedDialogs cancel(cancelled());
  EXPECT_EQ(pick_play_root_folder(cancel).value(), std::nullopt);
  ScriptedDialogs broken(fail("dialog failed"));
  EXPECT_EQ(pick_play_root_folder(broken).error(), "dialog failed");
}

// Paths are compared as text. After the root and "videos/" a single file name has to remain:
// "new.mp4" passes, "old/new.mp4" holds another separator, ".." names no file, and "videosx" is a
// different component.
TEST(PickRelinkFile, AcceptsOnlyFilesDirectlyInsideTheSubfolder) {
  const std::string outside = "Selected file must be directly inside videos/";
  const struct {
    std::string root, chosen;
    std::optional<std::string> result;  // nothing: the refusal text
  } cases[] = {
      {"/data/show", "/data/show/videos/new.mp4", "videos/new.mp4"},
      {"/data/show/", "/data/show/videos/new.mp4", "videos/new.mp4"},
      {"/data/show", "/data/show/videos/.hidden.mp4", "videos/.hidden.mp4"},
      {"/data/show", "/data/show/videos/n\xFF.mp4", "videos/n\xEF\xBF\xBD.mp4"},
      {"/data/show", "/data/show/videos/old/new.mp4", std::nullopt},
      {"/data/show", "/data/show/images/a.png", std::nullopt},
      {"/data/show", "/data/show/videos", std::nullopt},
      {"/data/show", "/data/show/videosx/a.mp4", std::nullopt},
      {"/data/show", "/data/link/videos/new.mp4", std::nullopt},       // another way to the folder
      {"/data/x/../show", "/data/show/videos/new.mp4", std::nullopt},  // nothing is resolved
      {"/data/show", "/data/show/videos/..", std::nullopt},
      {"/data/show", "relative/videos/new.mp4", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root + " " + c.chosen);
    ScriptedDialogs dialogs(chosen(c.chosen));
    const Answer a = pick_relink_file(dialogs, c.root, "videos");
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, "file");
    EXPECT_EQ(dialogs.calls[0].title, "Locate file");
    // A root that ends in a slash must not produce a double one: "/data/show/" starts the dialog
    // in "/data/show/videos".
    EXPECT_EQ(dialogs.calls[0].start,
              c.root.back() == '/' ? c.root + "videos" : c.root + "/videos");
    if (c.result) {
      ASSERT_TRUE(a.ok()) << a.error();
      EXPECT_EQ(a.value(), c.result);
    } else {
      ASSERT_FALSE(a.ok());
      EXPECT_EQ(a.error(), outside);
    }
  }
}

TEST(PickRelinkFile, CancelIsNothingAndTheRefusalNamesTheSubfolder) {
  ScriptedDialogs cancel(cancelled());
  EXPECT_EQ(pick_relink_file(cancel, "/data/show", "images").value(), std::nullopt);
  // The same choice is accepted when the subfolder is "videos", so the refusal depends on the
  // argument.
  ScriptedDialogs wrong(chosen("/data/show/videos/a.mp4"));
  EXPECT_EQ(pick_relink_file(wrong, "/data/show", "images").error(),
            "Selected file must be directly inside images/");
  // A dialog error is passed on as it is and must not be replaced by the text about the subfolder.
  ScriptedDialogs broken(fail("The chosen location is not a local path: sftp://h/x"));
  EXPECT_EQ(pick_relink_file(broken, "/data/show", "images").error(),
            "The chosen location is not a local path: sftp://h/x");
}

}  // namespace
}  // namespace narvi::play_root

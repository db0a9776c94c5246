// Whether a dialog reports an error, and how it is read over accessibility.

#include <gtest/gtest.h>

#include "error_whisper/dialog/dialog.hpp"
#include "error_whisper/native/read.hpp"
#include "error_whisper/watch/reading.hpp"
#include "error_whisper/watch/watch.hpp"
#include "scenes.hpp"
#include "support/sim_scenes.hpp"

namespace {

namespace dialog = error_whisper::dialog;
namespace native = error_whisper::native;
using namespace whisper_scenes;

// Builds a dialog by hand for the message, verdict and reading tests, so they need no simulated
// desktop. The first member of each line stays empty, and app and kind keep their defaults; a test
// that needs them sets them afterwards. The Reader tests go the other way and let native::read
// build the dialog from accessibility nodes.
dialog::Dialog made(std::string title, std::vector<std::string> lines, bool input = false) {
  dialog::Dialog d;
  d.title = std::move(title);
  for (auto& l : lines) d.lines.push_back({std::nullopt, std::move(l)});
  d.has_input = input;
  return d;
}

// The title is trimmed to "Failed", the line that repeats it is dropped, and so are the second
// "why" and the blank line, which leaves two lines joined by a newline. A dialog of nothing but
// spaces gives an empty message, not a lone newline.
TEST(Message, JoinsTitleAndLinesOnce) {
  EXPECT_EQ(dialog::message(made(" Failed ", {"Failed", "why", "why", "  "})), "Failed\nwhy");
  EXPECT_EQ(dialog::message(made("  ", {" "})), "");
  // The sample holds a repeat in another case and a word with a curly apostrophe. Its four words
  // give a count of 2.
  EXPECT_EQ(dialog::error_words("ERRORS errors can\u2019t open"), 2u);
}

// Pairs a dialog with the answer that is_error must give for it.
struct Verdict {
  dialog::Dialog d;
  bool error;
};

class IsError : public ::testing::TestWithParam<Verdict> {};

TEST_P(IsError, DecidesByTheHeaderAndTheInputs) {
  // The joined message is printed on failure, as the index of the parameter alone would not tell
  // which dialog was misjudged.
  EXPECT_EQ(dialog::is_error(GetParam().d), GetParam().error) << dialog::message(GetParam().d);
}

// Several cases work as pairs. A question about saving is no error under the title "Save", even
// with "error" in a later line, but a similar question under "Saving failed" is one. The same
// sign-in dialog is an error without an input and none with it. "Terrors of the deep" counts
// although no whole word of it names an error, as "Terrors" contains "errors".
INSTANTIATE_TEST_SUITE_P(
    Cases, IsError,
    ::testing::Values(
        Verdict{made("", {}), false}, Verdict{made("Error", {"bad"}), false},
        Verdict{made("Save", {"Do you want to save the changes?", "Your changes will be lost.",
                              "An error may follow."}),
                false},
        Verdict{made("Saving failed", {"Do you want to save the changes again later?"}), true},
        Verdict{made("Access", {"Photos would like to access your library", "permission"}), false},
        Verdict{made("Sign in", {"Enter your name below please", "The entry is invalid"}, true),
                false},
        Verdict{made("Sign in", {"Enter your name below please", "The entry is invalid"}), true},
        Verdict{made("Installer", {"Installer wants to make changes.", "Permission is needed."}),
                false},
        Verdict{made("Terrors of the deep", {"nothing else to see here"}), true}));

class Reader : public testing_support::SimulatedMacTest {};

TEST_F(Reader, ReadsAnAlertWithItsTextAndButtons) {
  use(error_scene());
  auto read = native::read(kPid);
  // The check must be an ASSERT: the lines below dereference the result, which holds a dialog only
  // on success. The size checks further down guard the indexing in the same way.
  ASSERT_TRUE(read);
  EXPECT_EQ(read->kind, dialog::Kind::alert);
  EXPECT_EQ(read->app, "Finder");
  EXPECT_EQ(read->title, "The disk is full");
  ASSERT_EQ(read->lines.size(), 1u);
  ASSERT_EQ(read->buttons.size(), 2u);
  EXPECT_EQ(read->buttons[1].text, "Show Details");
  EXPECT_TRUE(read->frame);
  EXPECT_TRUE(dialog::is_error(*read));
}

TEST_F(Reader, FindsSheetsAndStopsAtItsLimits) {
  Node sheet;
  sheet.role = "AXSheet";
  // The button text is 20 characters over the limit of 80. It is cut with no ellipsis, unlike the
  // texts that journal::clip shortens.
  sheet.children = {text("It could not be done."), button(std::string(100, 'b'))};
  for (int i = 0; i < 50; ++i) sheet.children.push_back(text("line " + std::to_string(i)));
  // Repeats a line already in the sheet. With it the sheet offers 52 texts, 51 of them different,
  // and the reader must still stop at kMaxLines.
  sheet.children.push_back(text("line 3"));
  // The sheet hangs inside an ordinary document window, so the reader has to look below the window
  // itself. The app has an empty name, which is reported as "This app".
  use(desk({app(kPid, "", {document(20, {sheet})})}));
  auto read = native::read(kPid);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->kind, dialog::Kind::sheet);
  EXPECT_EQ(read->app, "This app");
  EXPECT_EQ(read->lines.size(), native::kMaxLines);
  EXPECT_EQ(read->buttons[0].text, std::string(80, 'b'));
}

TEST_F(Reader, RefusesWhatItMustNotRead) {
  Node secure;
  secure.role = "AXTextField";
  secure.subrole = "AXSecureTextField";
  // The alert has a title and a text that could be read, so it is the password field among its
  // children that makes the reader refuse the whole dialog rather than skip the field.
  use(desk({app(kPid, "Keys", {alert(21, "Password failed", {text("Wrong password."), secure})})}));
  EXPECT_EQ(native::read(kPid).error(), native::ReadError::secure);
  EXPECT_EQ(native::read(0).error(), native::ReadError::no_dialog);
  EXPECT_EQ(native::read(kOtherPid).error(), native::ReadError::no_dialog);
  use(quiet_scene());
  EXPECT_EQ(native::read(kPid).error(), native::ReadError::no_dialog);
  // The same alert can be read in other tests. Here desk gets false as its second argument, and
  // the answer must be the accessibility error, not no_dialog, so that a caller can tell the two
  // apart.
  use(desk({app(kPid, "Finder", {disk_error()})}, false));
  EXPECT_EQ(native::read(kPid).error(), native::ReadError::accessibility);
}

TEST_F(Reader, LooksAtTwelveWindowsOnly) {
  // With 11 documents in front the alert is the twelfth window and is found; with 12 it is the
  // thirteenth and is missed.
  for (int before : {11, 12}) {
    std::vector<Window> windows;
    for (int i = 0; i < before; ++i) windows.push_back(document(30 + i));
    windows.push_back(disk_error(60));
    use(desk({app(kPid, "Finder", windows)}));
    EXPECT_EQ(native::read(kPid).has_value(), before == 11) << before;
  }
}

TEST_F(Reader, TellsAFullScreenWindow) {
  // Both values are set explicitly, so the test also covers a window that has the attribute but is
  // not full screen.
  for (bool full : {false, true}) {
    Window shown = disk_error();
    shown.root->attributes = {{"AXFullScreen", platform::ax::Value(full)}};
    use(desk({app(kPid, "Finder", {shown})}));
    auto read = native::read(kPid);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->full_screen, full);
  }
}

TEST_F(Reader, CutsTextsInUtf16Units) {
  // 599 units and a character of two: the cut leaves half of it, which reads as "?".
  use(desk(
      {app(kPid, "Finder",
           {alert(21, std::string(599, 'x') + "\U0001F600", {text("The copy failed here.")})})}));
  auto read = native::read(kPid);
  ASSERT_TRUE(read);
  // The title limit is thus 600 units: the 599 letters and the first half of the pair. Half a pair
  // has no UTF-8 form, so it needs a replacement.
  EXPECT_EQ(read->title, std::string(599, 'x') + "?");
}

TEST_F(Reader, AHugeListIsCutShortAndMarked) {
  Node list;
  list.role = "AXList";
  // 700 rows are more than the reader will walk. They carry no text, so it is their number that
  // sets the truncated mark, not the count of lines.
  for (int i = 0; i < 700; ++i) {
    Node row;
    row.role = "AXRow";
    list.children.push_back(row);
  }
  // The node has an empty value, so its line has to come from the description. It stands before
  // the list and is still read although the walk is cut short.
  Node described = text("");
  described.description = "The backup failed.";
  use(desk({app(kPid, "Backup", {alert(21, "Problem", {described, list})})}));
  auto read = native::read(kPid);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->truncated);
  ASSERT_EQ(read->lines.size(), 1u);
  EXPECT_EQ(read->lines[0].text, "The backup failed.");
}

TEST_F(Reader, TextAreasAndTheFrontApp) {
  Node area;
  area.role = "AXTextArea";
  area.value = platform::ax::Value(std::string("Details: the operation failed."));
  // The copy differs from the first area in one point: its AXValue can be set, which makes it a
  // field to type in. Together the two give one line of text and has_input.
  Node editable = area;
  editable.settable = {"AXValue"};
  use(desk({app(kPid, "Finder", {alert(21, "Problem", {area, editable})})}));
  // Without a pid the reader takes the app in front, here the only one on the desk.
  auto read = native::read(std::nullopt);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->pid, kPid);
  EXPECT_EQ(read->lines.size(), 1u);
  EXPECT_TRUE(read->has_input);
}

TEST(Reading, RedactsAndRecordsTheSighting) {
  // The empty first line is dropped before numbering, so the remaining line gets id 1.
  dialog::Dialog d = made("Sync failed for ann@example.com", {"", "Could not reach the server."});
  d.app = "Mail";
  d.kind = dialog::Kind::alert;
  error_whisper::journal::Book book;
  auto first = error_whisper::reading(d, book, 1'000);
  EXPECT_EQ(first.title, "Sync failed for [email]");
  ASSERT_EQ(first.lines.size(), 1u);
  EXPECT_EQ(first.lines[0].id, 1u);
  ASSERT_TRUE(first.entry_id);
  EXPECT_FALSE(first.previous);
  // The stored message is the redacted title and line joined by a space, where dialog::message
  // would put a newline.
  EXPECT_EQ(book.entries.at(0).message, "Sync failed for [email] Could not reach the server.");
  // The same dialog a second later finds its entry again: the id stays and previous is filled in.
  auto second = error_whisper::reading(d, book, 2'000);
  EXPECT_EQ(second.entry_id, first.entry_id);
  EXPECT_TRUE(second.previous);
  // Spaces and dots hold no words to recognise a dialog by, so no entry is made and the book still
  // has one.
  dialog::Dialog blank = made("  ", {"..."});
  auto none = error_whisper::reading(blank, book, 3'000);
  EXPECT_FALSE(none.entry_id);
  EXPECT_EQ(book.entries.size(), 1u);
}

// A title never cancels the hiding of a code in the line after it: what the reply hides of each
// line is not kept in the journal either, in the message or in its fingerprint.
TEST(Reading, ATitleNeverUncoversACodeInTheNextLine) {
  // Joined before redaction, the text would start with "Error PIN: 4821", and the word "Error"
  // could then make the number pass as an error code. Each line therefore has to be redacted
  // before the texts are joined.
  dialog::Dialog d = made("Error", {"PIN: 4821 was not accepted"});
  d.app = "Bank";
  error_whisper::journal::Book book;
  auto read = error_whisper::reading(d, book, 1'000);
  EXPECT_EQ(read.title, "Error");
  ASSERT_EQ(read.lines.size(), 1u);
  EXPECT_EQ(read.lines[0].text, "PIN: [code hidden] was not accepted");
  ASSERT_EQ(book.entries.size(), 1u);
  EXPECT_EQ(book.entries[0].message, "Error PIN: [code hidden] was not accepted");
  // The signature is made from the redacted message: lower case, with the colon and brackets gone,
  // so the marker stays as plain words and the number never appears.
  EXPECT_EQ(book.entries[0].signature, "error pin code hidden was not accepted");
  // The watcher's fingerprint of the dialog is the stored one.
  auto decided = error_whisper::watch::decide(d, book, 2'000);
  // decide returns a variant, and get_if gives null when it holds another alternative than an
  // event. The ASSERT below must therefore come before the pointer is used.
  auto* event = std::get_if<std::pair<error_whisper::watch::Event, std::string>>(&decided);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->second, book.entries[0].signature);
  EXPECT_TRUE(event->first.known);

  // In one line the word before still decides: an error code is no secret.
  error_whisper::journal::Book other;
  (void)error_whisper::reading(made("Sync failed", {"Error code 4821 occurred"}), other, 1'000);
  ASSERT_EQ(other.entries.size(), 1u);
  EXPECT_EQ(other.entries[0].message, "Sync failed Error code 4821 occurred");
}

}  // namespace

/*
 * Types keys into an entry field or a one-key prompt and checks the result: the edit buffer in
 * door.state, the bytes sent to the caller and the console cells. StartField shows a field and
 * TakeField takes one over without showing it; EditKey then changes the shared buffer key by key.
 * Sent() hands over the bytes gathered since its last call, so a test interested in one key calls
 * it first to drop earlier output. One kind of phone field stores bare digits and shows dashes,
 * the other stores the dashes as well.
 */
#include "kit/input.h"

#include <gtest/gtest.h>

#include <ostream>

#include "kit/door_test_support.h"
#include "kit/output.h"

namespace kit {
namespace {

using testing::TestDoor;

// The cast keeps bytes such as '\x80' in the range 128 to 255 where char is signed. The edit
// results are dropped, so a test that needs one calls EditKey itself.
void TypeKeys(Door& door, std::string_view keys) {
  for (char c : keys) EditKey(door, static_cast<uint8_t>(c));
}

// One row per field kind and ALLCAPS setting. Stored may differ from typed, by upper-casing or by
// dashes the field puts in.
struct KindCase {
  const char* label;
  FieldKind kind;
  bool all_caps;
  std::string typed;
  std::string stored;
  std::string refused;  // each of these keys is ignored, without an alert
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KindCase. It makes a failed case readable, with control bytes escaped.
void PrintTo(const KindCase& c, std::ostream* os) {
  *os << c.label << ": kind " << static_cast<int>(c.kind) << (c.all_caps ? ", ALLCAPS" : "")
      << ", typed " << ::testing::PrintToString(c.typed) << " stores "
      << ::testing::PrintToString(c.stored) << ", refused " << ::testing::PrintToString(c.refused);
}

// Some kinds upper-case whatever the setting: state turns "ca" into "CA" and licence turns "ab12Z"
// into "AB12Z" with all_caps false. Printable and no_digit keep lower case even with all_caps
// true. Labels become test names, so they must be unique and made of letters, digits and
// underscores.
const KindCase kKindCases[] = {
    {"text", FieldKind::kTextField, false, "smith 1-2,!~", "smith 1-2,!~",
     std::string("@\x7f\x80\xfe\x1f\x01", 6)},
    {"text_all_caps", FieldKind::kTextField, true, "smith", "SMITH", "@"},
    {"city", FieldKind::kCityField, false, "San Jose", "San Jose", "@1-.'\x80"},
    {"city_all_caps", FieldKind::kCityField, true, "san jose", "SAN JOSE", "@1"},
    {"state", FieldKind::kStateField, false, "ca", "CA", "@ 1."},
    {"digits", FieldKind::kDigitField, false, "0129", "0129", "@a .-+"},
    {"amount", FieldKind::kAmountField, false, "12.50", "12.50", "@a,$- "},
    {"phone", FieldKind::kPhoneField, false, "5551234", "5551234", "@-() a"},
    {"licence", FieldKind::kLicenceField, false, "ab12Z", "AB12Z", "@ -."},
    {"printable", FieldKind::kPrintableField, true, "ab @1~", "ab @1~",
     std::string("\x7f\x80\x1f\x01", 4)},
    {"no_digit", FieldKind::kNoDigitField, true, "ca @", "ca @", "0189\x7f"},
    {"dashed_phone", FieldKind::kDashedPhoneField, false, "5551234", "555-123-4", "@-() a"},
    // Without a list of keys a key field takes nothing.
    {"keys_unlisted", FieldKind::kKeyField, false, "", "", "aA1@ "},
};

class FieldKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(FieldKindTest, AcceptedAndRefusedKeys) {
  const KindCase& c = GetParam();
  TestDoor t;
  t.door.config.all_caps = c.all_caps ? "Y" : "";
  // Width 20 is more than any row stores, so a refused key is refused for its kind and not because
  // the field is full.
  StartField(t.door, "", 20, {1, 1}, c.kind);
  TypeKeys(t.door, c.typed);
  EXPECT_EQ(t.door.state.edit_buffer, c.stored);
  // Drops the prompt and the echo, so that the loop below sees just what a refused key sends.
  t.Sent();
  for (char refused : c.refused) {
    EXPECT_EQ(EditKey(t.door, static_cast<uint8_t>(refused)), EditResult::kNone);
    // The key is printed as a number, since several of them are control bytes.
    EXPECT_EQ(t.door.state.edit_buffer, c.stored) << "took " << int(uint8_t(refused));
    EXPECT_EQ(t.Sent(), "") << "answered " << int(uint8_t(refused));
  }
}

INSTANTIATE_TEST_SUITE_P(EditKey, FieldKindTest, ::testing::ValuesIn(kKindCases),
                         [](const auto& info) { return std::string(info.param.label); });

// GoogleTest builds a new fixture for each test, so no buffer or output carries over from one to
// the next.
class FieldTest : public ::testing::Test {
 protected:
  TestDoor t_;
};

TEST_F(FieldTest, PlainModeShowsTheInputPromptAndTheAnswer) {
  StartField(t_.door, "Jones", 20, {1, 1});
  EXPECT_EQ(t_.Sent(), "> Jones");
  TypeKeys(t_.door, "y");
  EXPECT_EQ(t_.Sent(), "y");
  EXPECT_EQ(t_.door.state.edit_buffer, "Jonesy");
  // The ninth character checked is the blank after the answer, which shows that nothing was drawn
  // past it.
  EXPECT_EQ(t_.screen().RowText(1).substr(0, 9), "> Jonesy ");
}

TEST_F(FieldTest, FullFieldIgnoresKeysWithoutAlert) {
  StartField(t_.door, "", 3, {1, 1});
  t_.Sent();
  TypeKeys(t_.door, "abcd");
  EXPECT_EQ(t_.door.state.edit_buffer, "abc");
  EXPECT_EQ(t_.Sent(), "abc");
}

TEST_F(FieldTest, AnswerLongerThanTheFieldIsCut) {
  StartField(t_.door, "abcdef", 4, {1, 1});
  EXPECT_EQ(t_.door.state.edit_buffer, "abcd");
}

// The width counts stored digits: ten fit in a field of 10 although twelve characters appear on
// the screen.
TEST_F(FieldTest, TelephoneDigitsShownWithDashesAndStoredWithout) {
  StartField(t_.door, "", 10, {1, 1}, FieldKind::kPhoneField);
  t_.Sent();
  TypeKeys(t_.door, "5551234567");
  EXPECT_EQ(t_.door.state.edit_buffer, "5551234567");
  EXPECT_EQ(t_.Sent(), "555-123-4567");
  EXPECT_EQ(t_.screen().RowText(1).substr(0, 15), "> 555-123-4567 ");
}

// A shown dash belongs to the digit after it. Taking the 4 off "555-123-4" erases two characters
// and leaves "555-123"; the next backspace erases just the 3. Typing "34" then sends "3" and, with
// the 4, its dash: "3-4".
TEST_F(FieldTest, BackspaceAfterTheSeventhDigitTakesTheDashToo) {
  StartField(t_.door, "", 10, {1, 1}, FieldKind::kPhoneField);
  TypeKeys(t_.door, "5551234");
  t_.Sent();
  EditKey(t_.door, key::kBackspace);
  EXPECT_EQ(t_.door.state.edit_buffer, "555123");
  EXPECT_EQ(t_.Sent(), "\b \b\b \b");
  EXPECT_EQ(t_.screen().RowText(1).substr(0, 11), "> 555-123  ");
  EditKey(t_.door, key::kBackspace);
  EXPECT_EQ(t_.Sent(), "\b \b");
  TypeKeys(t_.door, "34");
  EXPECT_EQ(t_.Sent(), "3-4");
}

TEST_F(FieldTest, BackspaceOnEmptyFieldDoesNothing) {
  StartField(t_.door, "", 10, {1, 1});
  t_.Sent();
  EXPECT_EQ(EditKey(t_.door, key::kBackspace), EditResult::kNone);
  EXPECT_EQ(t_.Sent(), "");
}

TEST_F(FieldTest, TelephoneAnswerShownWithDashes) {
  StartField(t_.door, "8005551212", 10, {1, 1}, FieldKind::kPhoneField);
  EXPECT_EQ(t_.Sent(), "> 800-555-1212");
  EXPECT_EQ(PhoneShown("800"), "800");
  // The first dash appears with the fourth digit, so "800" has none and "8005" has one.
  EXPECT_EQ(PhoneShown("8005"), "800-5");
}

// The box is 12 columns wide for a field of 10, leaving room for the two dashes. Starting at
// column 10 it covers columns 10 to 21, so column 22 keeps attribute 0x07. The position is given
// as column, row, while the escape sequence has the row first: {10, 5} is sent as 5;10.
TEST_F(FieldTest, PictureModeDrawsAHighlightedBoxAndEchoesInsideIt) {
  t_.door.UsePictureMode(true);
  t_.screen().SetWindow(kDoorWindow);
  StartField(t_.door, "", 10, {10, 5}, FieldKind::kPhoneField);
  EXPECT_EQ(t_.Sent(), "\r\x1b[5;10f\x1b[1;37;44m" + std::string(12, ' ') + "\r\x1b[5;10f");
  for (int x = 10; x < 22; ++x) EXPECT_EQ(t_.screen().At(x, 5).attr, 0x1F) << x;
  EXPECT_EQ(t_.screen().At(22, 5).attr, 0x07);
  TypeKeys(t_.door, "5551");
  EXPECT_EQ(t_.screen().At(10, 5), (platform::Cell{'5', 0x1F}));
  EXPECT_EQ(t_.screen().At(13, 5), (platform::Cell{'-', 0x1F}));
  EXPECT_EQ(t_.screen().At(14, 5), (platform::Cell{'1', 0x1F}));
}

// The first ESC empties the field and redraws the prompt; the second finds it empty and returns
// kBack, sending nothing.
TEST_F(FieldTest, EscapeClearsThenLeaves) {
  StartField(t_.door, "", 10, {1, 1});
  TypeKeys(t_.door, "abc");
  t_.Sent();
  EXPECT_EQ(EditKey(t_.door, key::kEscape), EditResult::kNone);
  EXPECT_EQ(t_.door.state.edit_buffer, "");
  EXPECT_EQ(t_.Sent(), "\r\x1b[K> ");
  EXPECT_EQ(t_.screen().RowText(1).substr(0, 5), ">    ");
  EXPECT_EQ(EditKey(t_.door, key::kEscape), EditResult::kBack);
  EXPECT_EQ(t_.Sent(), "");
}

// The redraw is the cursor move, the colour, three blanks for the width of 3 and the move back to
// the start of the box.
TEST_F(FieldTest, EscapeInPictureModeRedrawsTheBox) {
  t_.door.UsePictureMode(true);
  StartField(t_.door, "ab", 3, {4, 2});
  t_.Sent();
  EditKey(t_.door, key::kEscape);
  EXPECT_EQ(t_.Sent(), "\r\x1b[2;4f\x1b[1;37;44m   \r\x1b[2;4f");
  EXPECT_EQ(t_.screen().At(4, 2), (platform::Cell{' ', 0x1F}));
}

TEST_F(FieldTest, EscapeWhereTheFieldMayNotBeLeftSoundsTheAlert) {
  StartField(t_.door, "", 10, {1, 1}, FieldKind::kTextField, {.escape = EscapeRule::kClearOrAlert});
  t_.Sent();
  EXPECT_EQ(EditKey(t_.door, key::kEscape), EditResult::kNone);
  EXPECT_EQ(t_.Sent(), "<ALERT>");
}

TEST_F(FieldTest, EnterSubmitsAnAnswerAndAlertsOnAnEmptyField) {
  StartField(t_.door, "", 10, {1, 1});
  t_.Sent();
  EXPECT_EQ(EditKey(t_.door, key::kEnter), EditResult::kNone);
  EXPECT_EQ(t_.Sent(), "<ALERT>");
  TypeKeys(t_.door, "x");
  EXPECT_EQ(EditKey(t_.door, key::kEnter), EditResult::kSubmit);

  // With may_submit_empty the same key on the same empty field submits, and no alert is sent.
  StartField(t_.door, "", 10, {1, 1}, FieldKind::kTextField, {.may_submit_empty = true});
  t_.Sent();
  EXPECT_EQ(EditKey(t_.door, key::kEnter), EditResult::kSubmit);
  EXPECT_EQ(t_.Sent(), "");
}

// The field already holds "ab", so of "cd" just the c fits in the width of 3. The echo is "c"
// alone, with neither prompt nor old answer.
TEST_F(FieldTest, TakenFieldShowsNothingAndEditsAsStarted) {
  TakeField(t_.door, "ab", 3, {1, 1});
  EXPECT_EQ(t_.Sent(), "");
  TypeKeys(t_.door, "cd");
  EXPECT_EQ(t_.door.state.edit_buffer, "abc");
  EXPECT_EQ(t_.Sent(), "c");
}

// Here the width has to be 12, because the stored dashes count towards it. Four backspaces take 7,
// 6, 5 and 4 and leave the second dash standing; the fifth takes that dash together with the 3,
// giving "555-12". In the kPhoneField test above the dash goes with the digit after it instead.
TEST_F(FieldTest, DashedTelephoneStoresItsDashesAndBackspaceTakesADashWithItsDigit) {
  TakeField(t_.door, "", 12, {}, FieldKind::kDashedPhoneField);
  TypeKeys(t_.door, "5551234567");
  EXPECT_EQ(t_.door.state.edit_buffer, "555-123-4567");
  EXPECT_EQ(t_.Sent(), "555-123-4567");
  TypeKeys(t_.door, "8");  // full
  TypeKeys(t_.door, "\b\b\b\b");
  EXPECT_EQ(t_.door.state.edit_buffer, "555-123-");
  EXPECT_EQ(t_.Sent(), "\b \b\b \b\b \b\b \b");
  TypeKeys(t_.door, "\b");
  EXPECT_EQ(t_.door.state.edit_buffer, "555-12");
  EXPECT_EQ(t_.Sent(), "\b \b\b \b");
}

// Of "xbq2a1@" the keys x, q, a and 1 match the list "AXQ1" once upper-cased; b, 2 and @ are
// dropped without a byte sent.
TEST_F(FieldTest, KeyFieldTakesItsListedKeysUpperCased) {
  TakeField(t_.door, "", 5, {}, FieldKind::kKeyField, {.keys = "AXQ1"});
  TypeKeys(t_.door, "xbq2a1@");
  EXPECT_EQ(t_.door.state.edit_buffer, "XQA1");
  EXPECT_EQ(t_.Sent(), "XQA1");
}

// Runs the four rules against a filled and an empty field. kBack leaves at once and keeps the text
// in the buffer, while kIgnore changes nothing in either case.
TEST_F(FieldTest, EscapeRules) {
  struct Case {
    const char* label;
    EscapeRule rule;
    std::string answer;
    EditResult result;
    std::string left;  // the buffer after ESC
    std::string sent;
  };
  const Case kCases[] = {
      {"clear or back, text", EscapeRule::kClearOrBack, "ab", EditResult::kNone, "", "\r\x1b[K> "},
      {"clear or back, empty", EscapeRule::kClearOrBack, "", EditResult::kBack, "", ""},
      {"clear or alert, text", EscapeRule::kClearOrAlert, "ab", EditResult::kNone, "",
       "\r\x1b[K> "},
      {"clear or alert, empty", EscapeRule::kClearOrAlert, "", EditResult::kNone, "", "<ALERT>"},
      {"back, text", EscapeRule::kBack, "ab", EditResult::kBack, "ab", ""},
      {"back, empty", EscapeRule::kBack, "", EditResult::kBack, "", ""},
      {"ignore, text", EscapeRule::kIgnore, "ab", EditResult::kNone, "ab", ""},
      {"ignore, empty", EscapeRule::kIgnore, "", EditResult::kNone, "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    // TakeField replaces the buffer left by the previous row, which lets all rows share one door.
    TakeField(t_.door, c.answer, 10, {1, 1}, FieldKind::kTextField, {.escape = c.rule});
    t_.Sent();
    EXPECT_EQ(EditKey(t_.door, key::kEscape), c.result);
    EXPECT_EQ(t_.door.state.edit_buffer, c.left);
    EXPECT_EQ(t_.Sent(), c.sent);
  }
}

class OneKeyPromptTest : public ::testing::Test {
 protected:
  // t_ is constructed before this body runs, although it is declared below it.
  OneKeyPromptTest() { StartChoice(t_.door); }
  TestDoor t_;
};

// A valid key shows its word but gives no answer until Enter. Changing Yes to No erases three
// characters first; x leaves the choice as it is, and Enter before any choice sends nothing.
TEST_F(OneKeyPromptTest, YesThenNoThenEnterAnswersNo) {
  EXPECT_EQ(AskYesNo(t_.door, key::kEnter), std::nullopt);  // nothing chosen yet
  EXPECT_EQ(AskYesNo(t_.door, 'Y'), std::nullopt);
  EXPECT_EQ(AskYesNo(t_.door, 'x'), std::nullopt);
  EXPECT_EQ(AskYesNo(t_.door, 'n'), std::nullopt);
  EXPECT_EQ(AskYesNo(t_.door, key::kEnter), std::optional<bool>(false));
  EXPECT_EQ(t_.Sent(), "Yes\b \b\b \b\b \bNo");
  EXPECT_EQ(t_.screen().RowText(1).substr(0, 4), "No  ");
}

TEST_F(OneKeyPromptTest, YesAnswer) {
  AskYesNo(t_.door, 'y');
  EXPECT_EQ(AskYesNo(t_.door, key::kEnter), std::optional<bool>(true));
}

TEST_F(OneKeyPromptTest, ChoiceErasesOnlyTheShownWord) {
  const ChoiceOption options[] = {{'P', "@0E@Personal"}, {'B', "Business"}, {'1', "1"}};
  EXPECT_EQ(AskChoice(t_.door, options, 'p'), std::nullopt);
  EXPECT_EQ(AskChoice(t_.door, options, 'Z'), std::nullopt);
  EXPECT_EQ(AskChoice(t_.door, options, '1'), std::nullopt);
  // Eight erasures for the eight letters of "Personal": the colour marker before it takes no room
  // on the screen and must not be counted.
  std::string erase_personal;
  for (int i = 0; i < 8; ++i) erase_personal += "\b \b";
  EXPECT_EQ(t_.Sent(), "\x1b[1;33;40mPersonal" + erase_personal + "1");
  EXPECT_EQ(AskChoice(t_.door, options, key::kEnter), std::optional<char>('1'));
  // The prompt takes a new choice after it has been answered, and a lower-case key picks the
  // option listed in upper case.
  EXPECT_EQ(AskChoice(t_.door, options, 'b'), std::nullopt);
  EXPECT_EQ(AskChoice(t_.door, options, key::kEnter), std::optional<char>('B'));
}

}  // namespace
}  // namespace kit

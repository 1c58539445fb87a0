#include "kit/input.h"

#include <gtest/gtest.h>

#include "kit/door_test_support.h"
#include "kit/output.h"

namespace kit {
namespace {

using testing::TestDoor;

void TypeKeys(Door& door, std::string_view keys) {
  for (char c : keys) EditKey(door, static_cast<uint8_t>(c));
}

struct KindCase {
  const char* label;
  FieldKind kind;
  bool all_caps;
  std::string typed;
  std::string stored;
  std::string refused;  // each of these keys is ignored, without an alert
};

const KindCase kKindCases[] = {
    {"text", FieldKind::TextField, false, "smith 1-2,!~", "smith 1-2,!~",
     std::string("@\x7f\x80\xfe\x1f\x01", 6)},
    {"text_all_caps", FieldKind::TextField, true, "smith", "SMITH", "@"},
    {"city", FieldKind::CityField, false, "San Jose", "San Jose", "@1-.'\x80"},
    {"city_all_caps", FieldKind::CityField, true, "san jose", "SAN JOSE", "@1"},
    {"state", FieldKind::StateField, false, "ca", "CA", "@ 1."},
    {"digits", FieldKind::DigitField, false, "0129", "0129", "@a .-+"},
    {"amount", FieldKind::AmountField, false, "12.50", "12.50", "@a,$- "},
    {"phone", FieldKind::PhoneField, false, "5551234", "5551234", "@-() a"},
    {"licence", FieldKind::LicenceField, false, "ab12Z", "AB12Z", "@ -."},
};

class FieldKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(FieldKindTest, AcceptedAndRefusedKeys) {
  const KindCase& c = GetParam();
  TestDoor t;
  t.door.config.all_caps = c.all_caps ? "Y" : "";
  StartField(t.door, "", 20, {1, 1}, c.kind);
  TypeKeys(t.door, c.typed);
  EXPECT_EQ(t.door.state.EditBuffer, c.stored);
  t.Sent();
  for (char refused : c.refused) {
    EXPECT_EQ(EditKey(t.door, static_cast<uint8_t>(refused)), EditResult::kNone);
    EXPECT_EQ(t.door.state.EditBuffer, c.stored) << "took " << int(uint8_t(refused));
    EXPECT_EQ(t.Sent(), "") << "answered " << int(uint8_t(refused));
  }
}

INSTANTIATE_TEST_SUITE_P(EditKey, FieldKindTest, ::testing::ValuesIn(kKindCases),
                         [](const auto& info) { return std::string(info.param.label); });

class FieldTest : public ::testing::Test {
 protected:
  TestDoor t;
};

TEST_F(FieldTest, PlainModeShowsTheInputPromptAndTheAnswer) {
  StartField(t.door, "Jones", 20, {1, 1});
  EXPECT_EQ(t.Sent(), "> Jones");
  TypeKeys(t.door, "y");
  EXPECT_EQ(t.Sent(), "y");
  EXPECT_EQ(t.door.state.EditBuffer, "Jonesy");
  EXPECT_EQ(t.screen().RowText(1).substr(0, 9), "> Jonesy ");
}

TEST_F(FieldTest, FullFieldIgnoresKeysWithoutAlert) {
  StartField(t.door, "", 3, {1, 1});
  t.Sent();
  TypeKeys(t.door, "abcd");
  EXPECT_EQ(t.door.state.EditBuffer, "abc");
  EXPECT_EQ(t.Sent(), "abc");
}

TEST_F(FieldTest, AnswerLongerThanTheFieldIsCut) {
  StartField(t.door, "abcdef", 4, {1, 1});
  EXPECT_EQ(t.door.state.EditBuffer, "abcd");
}

TEST_F(FieldTest, TelephoneDigitsShownWithDashesAndStoredWithout) {
  StartField(t.door, "", 10, {1, 1}, FieldKind::PhoneField);
  t.Sent();
  TypeKeys(t.door, "5551234567");
  EXPECT_EQ(t.door.state.EditBuffer, "5551234567");
  EXPECT_EQ(t.Sent(), "555-123-4567");
  EXPECT_EQ(t.screen().RowText(1).substr(0, 15), "> 555-123-4567 ");
}

TEST_F(FieldTest, BackspaceAfterTheSeventhDigitTakesTheDashToo) {
  StartField(t.door, "", 10, {1, 1}, FieldKind::PhoneField);
  TypeKeys(t.door, "5551234");
  t.Sent();
  EditKey(t.door, key::kBackspace);
  EXPECT_EQ(t.door.state.EditBuffer, "555123");
  EXPECT_EQ(t.Sent(), "\b \b\b \b");
  EXPECT_EQ(t.screen().RowText(1).substr(0, 11), "> 555-123  ");
  EditKey(t.door, key::kBackspace);
  EXPECT_EQ(t.Sent(), "\b \b");
  TypeKeys(t.door, "34");
  EXPECT_EQ(t.Sent(), "3-4");
}

TEST_F(FieldTest, BackspaceOnEmptyFieldDoesNothing) {
  StartField(t.door, "", 10, {1, 1});
  t.Sent();
  EXPECT_EQ(EditKey(t.door, key::kBackspace), EditResult::kNone);
  EXPECT_EQ(t.Sent(), "");
}

TEST_F(FieldTest, TelephoneAnswerShownWithDashes) {
  StartField(t.door, "8005551212", 10, {1, 1}, FieldKind::PhoneField);
  EXPECT_EQ(t.Sent(), "> 800-555-1212");
  EXPECT_EQ(PhoneShown("800"), "800");
  EXPECT_EQ(PhoneShown("8005"), "800-5");
}

TEST_F(FieldTest, PictureModeDrawsAHighlightedBoxAndEchoesInsideIt) {
  t.door.state.PictureMode = true;
  t.screen().SetWindow(kDoorWindow);
  StartField(t.door, "", 10, {10, 5}, FieldKind::PhoneField);
  EXPECT_EQ(t.Sent(), "\r\x1b[5;10f\x1b[1;37;44m" + std::string(12, ' ') + "\r\x1b[5;10f");
  for (int x = 10; x < 22; ++x) EXPECT_EQ(t.screen().At(x, 5).attr, 0x1F) << x;
  EXPECT_EQ(t.screen().At(22, 5).attr, 0x07);
  TypeKeys(t.door, "5551");
  EXPECT_EQ(t.screen().At(10, 5), (platform::Cell{'5', 0x1F}));
  EXPECT_EQ(t.screen().At(13, 5), (platform::Cell{'-', 0x1F}));
  EXPECT_EQ(t.screen().At(14, 5), (platform::Cell{'1', 0x1F}));
}

TEST_F(FieldTest, EscapeClearsThenLeaves) {
  StartField(t.door, "", 10, {1, 1});
  TypeKeys(t.door, "abc");
  t.Sent();
  EXPECT_EQ(EditKey(t.door, key::kEscape), EditResult::kNone);
  EXPECT_EQ(t.door.state.EditBuffer, "");
  EXPECT_EQ(t.Sent(), "\r\x1b[K> ");
  EXPECT_EQ(t.screen().RowText(1).substr(0, 5), ">    ");
  EXPECT_EQ(EditKey(t.door, key::kEscape), EditResult::kBack);
  EXPECT_EQ(t.Sent(), "");
}

TEST_F(FieldTest, EscapeInPictureModeRedrawsTheBox) {
  t.door.state.PictureMode = true;
  StartField(t.door, "ab", 3, {4, 2});
  t.Sent();
  EditKey(t.door, key::kEscape);
  EXPECT_EQ(t.Sent(), "\r\x1b[2;4f\x1b[1;37;44m   \r\x1b[2;4f");
  EXPECT_EQ(t.screen().At(4, 2), (platform::Cell{' ', 0x1F}));
}

TEST_F(FieldTest, EscapeWhereTheFieldMayNotBeLeftSoundsTheAlert) {
  StartField(t.door, "", 10, {1, 1}, FieldKind::TextField, {.may_go_back = false});
  t.Sent();
  EXPECT_EQ(EditKey(t.door, key::kEscape), EditResult::kNone);
  EXPECT_EQ(t.Sent(), "<ALERT>");
}

TEST_F(FieldTest, EnterSubmitsAnAnswerAndAlertsOnAnEmptyField) {
  StartField(t.door, "", 10, {1, 1});
  t.Sent();
  EXPECT_EQ(EditKey(t.door, key::kEnter), EditResult::kNone);
  EXPECT_EQ(t.Sent(), "<ALERT>");
  TypeKeys(t.door, "x");
  EXPECT_EQ(EditKey(t.door, key::kEnter), EditResult::kSubmit);

  StartField(t.door, "", 10, {1, 1}, FieldKind::TextField, {.may_submit_empty = true});
  t.Sent();
  EXPECT_EQ(EditKey(t.door, key::kEnter), EditResult::kSubmit);
  EXPECT_EQ(t.Sent(), "");
}

class OneKeyPromptTest : public ::testing::Test {
 protected:
  OneKeyPromptTest() { StartChoice(t.door); }
  TestDoor t;
};

TEST_F(OneKeyPromptTest, YesThenNoThenEnterAnswersNo) {
  EXPECT_EQ(AskYesNo(t.door, key::kEnter), std::nullopt);  // nothing chosen yet
  EXPECT_EQ(AskYesNo(t.door, 'Y'), std::nullopt);
  EXPECT_EQ(AskYesNo(t.door, 'x'), std::nullopt);
  EXPECT_EQ(AskYesNo(t.door, 'n'), std::nullopt);
  EXPECT_EQ(AskYesNo(t.door, key::kEnter), std::optional<bool>(false));
  EXPECT_EQ(t.Sent(), "Yes\b \b\b \b\b \bNo");
  EXPECT_EQ(t.screen().RowText(1).substr(0, 4), "No  ");
}

TEST_F(OneKeyPromptTest, YesAnswer) {
  AskYesNo(t.door, 'y');
  EXPECT_EQ(AskYesNo(t.door, key::kEnter), std::optional<bool>(true));
}

TEST_F(OneKeyPromptTest, ChoiceErasesOnlyTheShownWord) {
  const ChoiceOption options[] = {{'P', "@0E@Personal"}, {'B', "Business"}, {'1', "1"}};
  EXPECT_EQ(AskChoice(t.door, options, 'p'), std::nullopt);
  EXPECT_EQ(AskChoice(t.door, options, 'Z'), std::nullopt);
  EXPECT_EQ(AskChoice(t.door, options, '1'), std::nullopt);
  std::string erase_personal;
  for (int i = 0; i < 8; ++i) erase_personal += "\b \b";
  EXPECT_EQ(t.Sent(), "\x1b[1;33;40mPersonal" + erase_personal + "1");
  EXPECT_EQ(AskChoice(t.door, options, key::kEnter), std::optional<char>('1'));
  EXPECT_EQ(AskChoice(t.door, options, 'b'), std::nullopt);
  EXPECT_EQ(AskChoice(t.door, options, key::kEnter), std::optional<char>('B'));
}

}  // namespace
}  // namespace kit

/*
 * Checks how setting lines are split, matched against a table of key rules and stored in a record,
 * and which configuration file they come from. ApplySetting ties the table kSampleKeys to the
 * record type Sample; the tests feed lines in directly or from a fake host's files, then compare
 * the record's fields.
 */
#include "kit/config.h"

#include <gtest/gtest.h>

#include <map>

#include "kit/config_rules.h"
#include "platform/fake_host.h"
#include "platform/run_time_error.h"

namespace kit {
namespace {

// A settings record of one key of each kind, as a program keeps its own.
struct Sample {
  std::string payee;
  std::string code;
  int16_t limit = 0;
  double rate = 0;
  std::map<int, std::string> by_node;
  int lines = 0;
};

// The value goes unread, so the field counts how often the rule ran.
void CountLine(Sample& sample, std::string_view) { ++sample.lines; }

const KeyRule<Sample> kSampleKeys[] = {
    TextKey("PAYTO", Store::kAsWritten, 40, &Sample::payee),
    TextKey("SUB_ID", Store::kUpper, 5, &Sample::code),
    Int16Key("REJECTNUM", &Sample::limit),
    RealKey("MRKTAXRATE", &Sample::rate),
    NodeKey("CHARSET", &Sample::by_node),
    CustomKey("MODEM", &CountLine),
};

void ApplySetting(Sample& sample, std::string_view key, std::string_view value) {
  ApplyRules(kSampleKeys, sample, key, value);
}

Sample Apply(std::initializer_list<std::string_view> lines) {
  return SettingsOfLines<Sample>(lines);
}

TEST(SplitSettingTest, KeyEndsAtFirstEqualsFromThe2ndCharacter) {
  // The search for the equals sign skips the first character, so a leading one belongs to the key:
  // "=X" has no other and is all key, while "==X" splits at its second character.
  struct Case {
    std::string_view line, key, value;
  } cases[] = {
      {"PAYTO=Acme", "PAYTO", "Acme"},
      {"=X", "=X", ""},
      {"==X", "=", "X"},
      {"A=B=C", "A", "B=C"},
      {"NOEQUALS", "NOEQUALS", ""},
      {"PAYTO =X", "PAYTO ", "X"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string key, value;
    SplitSetting(c.line, &key, &value);
    EXPECT_EQ(key, c.key) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

TEST(KeyRulesTest, EachKindStoresItsValue) {
  // "$1F" is read as hexadecimal: 1 * 16 + 15 = 31. Of the four CHARSET lines just "Charset2"
  // leaves an entry; no number, 1234 or 2X after the key stores nothing.
  Sample s =
      Apply({"paytO=Acme Supply", "sub_id=abcdefg", "REJECTNUM=$1F", "MRKTAXRATE=7.25",
             "Charset2=utf8", "CHARSET=x", "CHARSET1234=x", "CHARSET2X=x", "MODEM=1", "modem=2"});
  EXPECT_EQ(s.payee, "Acme Supply");
  EXPECT_EQ(s.code, "ABCDE");
  EXPECT_EQ(s.limit, 31);
  EXPECT_DOUBLE_EQ(s.rate, 7.25);
  EXPECT_EQ(s.by_node, (std::map<int, std::string>{{2, "UTF8"}}));
  EXPECT_EQ(s.lines, 2);

  EXPECT_EQ(Apply({"PAYTO=" + std::string(60, 'x')}).payee, std::string(40, 'x'));
  EXPECT_EQ(Apply({"PAYTO =X"}).payee, "");
  EXPECT_EQ(Apply({"=X"}).payee, "");
  // A later line replaces an earlier one, even with zero.
  EXPECT_EQ(Apply({"REJECTNUM=3", "REJECTNUM=0"}).limit, 0);
  EXPECT_EQ(Apply({"MRKTAXRATE=seven"}).rate, 0);
}

TEST(ReadConfigTest, FallsBackToPyxCfgAndRaisesWhenItIsMissing) {
  platform::FakeHost host;
  std::vector<std::string> said;
  auto say = [&](const std::string& s) { said.push_back(s); };
  host.WriteFile("PYX.CFG", "PAYTO=Default\r\n");
  host.WriteFile("other.cfg", "PAYTO=Other\n");

  Sample c;
  ConfigSource source = ReadConfig(host.files(), "OTHER.CFG", SinkInto(c), say);
  EXPECT_EQ(c.payee, "Other");
  EXPECT_TRUE(source.from_command_line);
  EXPECT_EQ(said.back(), "Opening Configuration File: OTHER.CFG");

  // A fresh record, so the payee checked next can't be left over from the first read.
  c = Sample();
  source = ReadConfig(host.files(), "MISSING.CFG", SinkInto(c), say);
  EXPECT_EQ(c.payee, "Default");
  EXPECT_FALSE(source.from_command_line);
  EXPECT_EQ(source.file_name, "PYX.CFG");

  platform::FakeHost empty;
  try {
    ReadConfig(empty.files(), "", SinkInto(c), say);
    FAIL() << "no error";
  } catch (const platform::RunTimeError& e) {
    EXPECT_EQ(e.code(), 2);
  }
}

}  // namespace
}  // namespace kit

/*
 * Turns command lines and batch files into calls of a ProcessRunner, which does the actual
 * starting of programs. RunBuiltInInterpreter checks the switch, then either runs one command
 * directly or hands a batch file to RunBatchFile, which runs its lines in order. Both cut a line
 * into views of the caller's text, without copying. RecordingProcessRunner sends interpreter runs
 * through its own Run, so both kinds share one sequence of calls and results.
 */
#include "platform/process.h"

#include <memory>

#include "platform/files.h"
#include "platform/letter_case.h"

namespace platform {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kInterpreterSwitch = "/C";
constexpr std::string_view kBatchExtension = ".BAT";
constexpr std::string_view kRecordedInterpreter = "COMSPEC";

bool EndsWithIgnoringCase(std::string_view s, std::string_view end) {
  // The size check comes first because the unsigned subtraction would wrap for a string shorter
  // than the ending.
  return s.size() >= end.size() && EqualsIgnoringCase(s.substr(s.size() - end.size()), end);
}

std::string_view TrimLeadingBlanks(std::string_view s) {
  size_t start = s.find_first_not_of(kBlanks);
  return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

// A command line split into its program (the first word) and its tail (the rest, leading
// blanks dropped).
struct CommandLine {
  std::string_view program;
  std::string_view tail;
};

CommandLine SplitCommandLine(std::string_view line) {
  line = TrimLeadingBlanks(line);
  size_t end = line.find_first_of(kBlanks);
  if (end == std::string_view::npos) return {line, {}};
  return {line.substr(0, end), TrimLeadingBlanks(line.substr(end))};
}

// Lines the batch runner does not run: "ECHO OFF" (with or without "@") and remarks.
bool IsBatchDirective(std::string_view line) {
  std::vector<std::string> words = SplitCommandTail(line);
  // A blank line, or a lone "@" once stripped, counts as a directive, so RunBatchFile passes no
  // empty program name to the runner.
  if (words.empty()) return true;
  if (EqualsIgnoringCase(words[0], "REM")) return true;
  return words.size() == 2 && EqualsIgnoringCase(words[0], "ECHO") &&
         EqualsIgnoringCase(words[1], "OFF");
}

}  // namespace

std::vector<std::string> SplitCommandTail(std::string_view command_tail) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (true) {
    size_t start = command_tail.find_first_not_of(kBlanks, pos);
    if (start == std::string_view::npos) break;
    size_t end = command_tail.find_first_of(kBlanks, start);
    if (end == std::string_view::npos) end = command_tail.size();
    words.emplace_back(command_tail.substr(start, end - start));
    pos = end;
  }
  return words;
}

RunResult RunBatchFile(ProcessRunner& runner, FileSystem& files, std::string_view batch_path) {
  std::unique_ptr<File> file;
  uint16_t error = files.Open(batch_path, Access::kRead, Share::kDenyWrite, &file);
  if (error != dos::kOk) return RunResult{error, 0};
  TextReader reader(*file);
  RunResult last;
  std::string line;
  while (reader.ReadLine(&line, &error)) {
    std::string_view command = TrimLeadingBlanks(line);
    // "@" only keeps the line itself from being echoed.
    if (!command.empty() && command.front() == '@') command.remove_prefix(1);
    if (IsBatchDirective(command)) continue;
    CommandLine parts = SplitCommandLine(command);
    // The parts point into line, which the next ReadLine reuses, so they serve for this run only.
    // A failed command does not stop the batch: its result is replaced by that of the next one.
    last = runner.Run(parts.program, parts.tail);
  }
  // A read error outranks the last result, even though the commands before it have already run.
  if (error != dos::kOk) return RunResult{error, 0};
  return last;
}

RunResult RunBuiltInInterpreter(ProcessRunner& runner, FileSystem& files,
                                std::string_view command_tail) {
  std::string_view tail = TrimLeadingBlanks(command_tail);
  if (tail.size() < kInterpreterSwitch.size() ||
      !EqualsIgnoringCase(tail.substr(0, kInterpreterSwitch.size()), kInterpreterSwitch)) {
    return RunResult{dos::kInvalidFunction, 0};
  }
  // With "/CDOOR 1 2" the split sees "DOOR 1 2": program "DOOR", tail "1 2".
  CommandLine command = SplitCommandLine(tail.substr(kInterpreterSwitch.size()));
  if (command.program.empty()) return RunResult{dos::kInvalidFunction, 0};
  if (EndsWithIgnoringCase(command.program, kBatchExtension)) {
    return RunBatchFile(runner, files, command.program);
  }
  return runner.Run(command.program, command.tail);
}

RunResult RecordingProcessRunner::Run(std::string_view program, std::string_view command_tail) {
  calls.push_back(Call{std::string(program), std::string(command_tail)});
  if (on_run) on_run(calls.back());
  size_t index = calls.size() - 1;
  // The result is looked up after on_run, so the callback can still script the answer to this
  // call; the third call takes results[2].
  return index < results.size() ? results[index] : RunResult{};
}

RunResult RecordingProcessRunner::RunCommandInterpreter(std::string_view command_tail) {
  return Run(kRecordedInterpreter, command_tail);
}

}  // namespace platform

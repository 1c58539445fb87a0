#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/letter_case.h"
#include "platform/program_search.h"

namespace platform {

namespace {

// Extensions a DOS name may carry that host programs usually lack, and that a bare DOS name
// may leave off.
constexpr std::string_view kProgramExtensions[] = {".COM", ".EXE"};

// The names a DOS program name may have on the host, in the order they are tried.
std::vector<std::string> CandidateNames(std::string_view name) {
  std::vector<std::string> names{std::string(name)};
  bool has_extension = false;
  for (std::string_view ext : kProgramExtensions) {
    if (name.size() > ext.size() &&
        EqualsIgnoringCase(name.substr(name.size() - ext.size()), ext)) {
      names.emplace_back(name.substr(0, name.size() - ext.size()));
      has_extension = true;
    }
  }
  if (!has_extension && name.find('.') == std::string_view::npos) {
    for (std::string_view ext : kProgramExtensions)
      names.push_back(std::string(name) + std::string(ext));
  }
  return names;
}

// Looks at one host path: a regular file that may be executed ends the search.
void Consider(const std::string& path, FoundProgram* found) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (access(path.c_str(), X_OK) != 0) {
    found->error = dos::kAccessDenied;
    if (found->refused.empty()) found->refused = path;
    return;
  }
  found->path = path;
  found->error = dos::kOk;
}

// Looks for the program in one host directory, letter case ignored (an exact spelling first).
void SearchDirectory(const std::string& dir, std::string_view name, FoundProgram* found) {
  std::vector<std::string> names = CandidateNames(name);
  for (const std::string& candidate : names) {
    Consider(dir + "/" + candidate, found);
    if (found->error == dos::kOk) return;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> entries;
  while (struct dirent* e = readdir(d)) entries.emplace_back(e->d_name);
  closedir(d);
  for (const std::string& candidate : names) {
    for (const std::string& entry : entries) {
      if (!EqualsIgnoringCase(entry, candidate)) continue;
      Consider(dir + "/" + entry, found);
      if (found->error == dos::kOk) return;
    }
  }
}

bool IsPath(std::string_view program) {
  return program.find_first_of("\\/:") != std::string_view::npos;
}

// The directories named by PATH: ":" or ";" separated. A host directory is taken as it is, any
// other entry as a DOS directory of the program's files.
std::vector<std::string> PathDirectories(FileSystem& files, const Environment& env) {
  std::vector<std::string> dirs;
  std::string path = env.GetOr("PATH", "");
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find_first_of(":;", pos);
    if (end == std::string::npos) end = path.size();
    std::string entry = path.substr(pos, end - pos);
    pos = end + 1;
    if (entry.empty()) continue;
    if (entry.front() == '/') {
      dirs.push_back(entry);
    } else {
      std::string host = files.HostPath(entry);
      if (!host.empty()) dirs.push_back(host);
    }
  }
  return dirs;
}

// The host directory of a DOS path's last component and that component.
void SplitDosPath(std::string_view path, std::string_view* dir, std::string_view* name) {
  size_t sep = path.find_last_of("\\/:");
  *dir = path.substr(0, sep + 1);
  *name = path.substr(sep + 1);
}

}  // namespace

FoundProgram FindProgram(FileSystem& files, const Environment& env, std::string_view program) {
  FoundProgram found{dos::kFileNotFound, {}, {}};
  if (program.empty()) return found;
  if (IsPath(program)) {
    std::string_view dir, name;
    SplitDosPath(program, &dir, &name);
    std::string host_dir = files.HostPath(dir);
    // A host path (COMSPEC=/usr/local/bin/..., MRKPROGRAM=/OPT/PYX/BIN/PYX) resolves like
    // any other, letter case ignored where the exact spelling is missing.
    if (!host_dir.empty() && !name.empty()) SearchDirectory(host_dir, name, &found);
    return found;
  }
  // A file that may not be run does not end the search, but is remembered.
  std::string current = files.HostPath("\\");
  if (!current.empty()) SearchDirectory(current, program, &found);
  if (found.error == dos::kOk) return found;
  for (const std::string& dir : PathDirectories(files, env)) {
    SearchDirectory(dir, program, &found);
    if (found.error == dos::kOk) return found;
  }
  return found;
}

}  // namespace platform

/*
 * Decides whether a mounted volume is offered for import, in three stages that share no state, so
 * the caller has to chain them. The gate answers from memory alone, the probe walks the volume's
 * folders, and the rules in decide combine the probe's answer with the volume's facts. An offer
 * that is really made must be reported back through markPrompted, since shouldPrompt records only
 * the event time.
 */
#include "ingest/card_prompt_policy.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "files/raw_file_scanner.h"

namespace zelto {

namespace CardPromptPolicy {

std::string_view reasonName(Reason reason) {
  switch (reason) {
    case Reason::bootVolume: return "bootVolume";
    case Reason::internalDisk: return "internalDisk";
    case Reason::network: return "network";
    case Reason::timeMachine: return "timeMachine";
    case Reason::dismissedByUser: return "dismissedByUser";
    case Reason::noMedia: return "noMedia";
    case Reason::notRemovable: return "notRemovable";
  }
  return "";
}

Decision decide(const VolumeInfo& v, bool hasMedia, const std::set<std::string>& dismissed) {
  if (v.isRoot) return Decision::ignore(Reason::bootVolume);
  if (v.isNetwork || !v.isLocal) return Decision::ignore(Reason::network);
  if (v.isTimeMachine) return Decision::ignore(Reason::timeMachine);
  // All three facts must agree before a disk is ignored. An internal volume that is ejectable, as
  // a built-in card slot can be, goes on to the later rules.
  if (v.isInternal && !v.isRemovable && !v.isEjectable) return Decision::ignore(Reason::internalDisk);
  if (v.uuid && dismissed.count(*v.uuid)) return Decision::ignore(Reason::dismissedByUser);
  if (hasMedia) return Decision::prompt();
  if (!v.dcimURL) return Decision::ignore(Reason::noMedia);
  return Decision::prompt();
}

}  // namespace CardPromptPolicy

namespace CardMediaProbe {
namespace {

std::string lowerExtension(const std::string& name) {
  auto dot = name.rfind('.');
  // A dot in first place starts a hidden name, not an extension. "a.b.CR3" gives "cr3", and
  // "name." gives an empty string, which isMediaExtension rejects.
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

bool isMediaExtension(const std::string& ext) {
  if (ext.empty()) return false;
  return RawFileScanner::rawExtensions().count(ext) > 0 || videoExtensions().count(ext) > 0;
}

enum class Verdict { found, exhausted, none };

Verdict search(const std::string& folder, int depth, int maxDepth, int maxEntries, int& visited) {
  // The names are read in full and the folder closed before any descent, so the recursion holds
  // one directory handle at a time, however deep it goes.
  std::vector<std::string> entries;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return Verdict::none;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    entries.emplace_back(e->d_name);
  }
  closedir(dir);
  for (const auto& name : entries) {
    // The count runs across the whole recursion. With maxEntries 20, the 21st entry ends the
    // search at every level, because exhausted is passed up while none lets the next sibling be
    // tried.
    if (++visited > maxEntries) return Verdict::exhausted;
    if (isMediaExtension(lowerExtension(name))) return Verdict::found;
    if (depth >= maxDepth) continue;
    std::string path = folder + "/" + name;
    struct stat st {};
    // lstat does not follow links, so a linked folder is not entered and a loop of links cannot
    // trap the search.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".app") == 0) continue;
    Verdict v = search(path, depth + 1, maxDepth, maxEntries, visited);
    if (v != Verdict::none) return v;
  }
  return Verdict::none;
}

}  // namespace

const std::set<std::string>& videoExtensions() {
  static const std::set<std::string> extensions{"mov", "mp4", "m4v", "mxf", "mts", "m2ts", "avi", "braw", "r3d"};
  return extensions;
}

bool hasMedia(const VolumeInfo& volume, int maxDepth, int maxEntries) {
  if (findDCIMFolder(volume.url)) return true;
  int visited = 0;
  return search(volume.url.string(), 0, maxDepth, maxEntries, visited) == Verdict::found;
}

}  // namespace CardMediaProbe

bool CardPromptGate::shouldPrompt(const std::string& key, TimePoint now) {
  bool answer;
  auto last = lastMountEvent_.find(key);
  if (last != lastMountEvent_.end() &&
      std::chrono::duration<double>(now - last->second).count() < debounce_) {
    answer = false;
  } else {
    answer = !promptedMounts_.count(key) && !openPromptKey_;
  }
  // Suppressed events move the window too, so a steady burst stays quiet until a full debounce
  // passes without an event.
  lastMountEvent_[key] = now;
  return answer;
}

void CardPromptGate::markPrompted(const std::string& key) {
  promptedMounts_.insert(key);
  openPromptKey_ = key;
}

void CardPromptGate::forget(const std::string& key) {
  promptedMounts_.erase(key);
  lastMountEvent_.erase(key);
  if (openPromptKey_ == key) openPromptKey_.reset();
}

}  // namespace zelto

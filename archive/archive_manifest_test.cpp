/*
 * Exercises the manifest's decode, write and merge rules and the lock's acquire, refresh and
 * release rules on real files in temporary folders. Manifest tests start from one valid JSON text
 * and change it; the merge test feeds the result of a first run into a second. Lock tests write or
 * read the lock file directly, and fork children to get live pids, dead pids and real contention.
 * The key order of written JSON is checked with the `jq` command, which must be installed.
 */
#include "archive/archive_manifest.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "archive/testing/archive_fixtures.h"
#include "platform/crypto/sha256.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace zelto {

namespace {

// The unknown key "extra" must be tolerated. "event" and the file's "mtimeNanos" are left out on
// purpose, so that decoding has to give nullopt for both.
const char* validManifest = R"({
  "version": 2, "kind": "exports", "hashAlgorithm": "SHA-256", "extra": true,
  "createdAt": "2024-05-01T09:30:00Z", "updatedAt": "2024-05-02T09:30:00Z",
  "sourceMachine": "studio", "sourcePath": "/home/ann/x", "complete": true,
  "files": [{"path": "a.jpg", "size": 3, "sha256": "", "mtime": 1.5, "archivedAt": "2024-05-01T09:30:00Z"}]
})";

// Changes the first occurrence only. `from` must occur in `text`: otherwise find gives npos and
// replace throws std::out_of_range, which an EXPECT_THROW on std::exception accepts too.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// Dereferences without a check, so `iso` must be a date that parseISO8601 accepts.
TimePoint at(const char* iso) { return *parseISO8601(iso); }

ArchivedFile archivedOf(const std::string& path, std::int64_t size, const std::string& sha) {
  return ArchivedFile{path, size, sha, 1.0, 1'000'000'000, true};
}

// Gives a pid that no longer names a process. The waitpid matters: an exited child that is not
// reaped stays in the process table and keeps its pid.
pid_t deadPid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

TEST(ArchiveManifest, ReadsOnlyWellFormedManifests) {
  ArchiveManifest m = decodeManifest(validManifest);
  EXPECT_EQ(m.version, 2);
  EXPECT_EQ(m.kind, ArchiveJob::Kind::exports);
  EXPECT_EQ(m.event, std::nullopt);
  ASSERT_EQ(m.files.size(), 1u);
  EXPECT_EQ(m.files[0].mtimeNanos, std::nullopt);
  EXPECT_EQ(m.createdAt, at("2024-05-01T09:30:00Z"));
  // Each pair breaks one rule in an otherwise valid text: fractional seconds, no time zone, an
  // offset in place of "Z", an unknown kind, a number for a boolean, a string for a number, and a
  // missing required key.
  for (auto [from, to] : std::initializer_list<std::pair<const char*, const char*>>{
           {"2024-05-01T09:30:00Z\", \"updatedAt", "2024-05-01T09:30:00.5Z\", \"updatedAt"},
           {"2024-05-02T09:30:00Z", "2024-05-02T09:30:00"},
           {"2024-05-02T09:30:00Z", "2024-05-02T10:30:00+01:00"},
           {"\"exports\"", "\"event \""},
           {"\"complete\": true", "\"complete\": 1"},
           {"\"size\": 3", "\"size\": \"3\""},
           {"\"sourcePath\": \"/home/ann/x\",", ""}}) {
    EXPECT_THROW(decodeManifest(replaced(validManifest, from, to)), std::exception) << to;
  }
  TempDir dir;
  // A missing file and unparsable text both read as nullopt, while decodeManifest throws on bad
  // text.
  EXPECT_EQ(ArchiveManifest::read(dir.path()), std::nullopt);
  writeTestFile(dir.path() / "archive-manifest.json", "{garbage");
  EXPECT_EQ(ArchiveManifest::read(dir.path()), std::nullopt);
  writeTestFile(dir.path() / "archive-manifest.json", validManifest);
  EXPECT_EQ(ArchiveManifest::read(dir.path()), m);
}

TEST(ArchiveManifest, WritesSortedPrettyJSONAtomicallyAndReturnsItsDigest) {
  TempDir dir;
  ArchiveManifest m = decodeManifest(validManifest);
  // Fills the optional fields so that their keys appear in the key lists checked below.
  m.event = ArchiveEventInfo{"Trip", "2024-05-01", "2024-05-01 - Trip - import"};
  m.files[0].mtimeNanos = 1'500'000'000;
  m.files[0].path = "sub/a.jpg";
  std::string digest = ArchiveManifest::write(m, dir.path());
  auto file = dir.path() / "archive-manifest.json";
  // The digest covers the bytes on disk, so fileHash can later tell whether the manifest is still
  // the one that was written.
  EXPECT_EQ(digest, sha256HexOfFile(file));
  EXPECT_EQ(ArchiveManifest::fileHash(dir.path()), digest);
  EXPECT_EQ(ArchiveManifest::read(dir.path()), m);
  std::string text = readTestFile(file);
  EXPECT_NE(text.find("\"sub/a.jpg\""), std::string::npos);  // "/" unescaped
  EXPECT_NE(text.find("\n  \"complete\""), std::string::npos);
  // keys_unsorted lists keys in file order, which proves that the writer sorted them; jq's plain
  // `keys` would sort them itself and hide a mistake.
  EXPECT_EQ(commandOutput("jq -c 'keys_unsorted' '" + file.string() + "'"),
            "[\"complete\",\"createdAt\",\"event\",\"files\",\"hashAlgorithm\",\"kind\",\"sourceMachine\","
            "\"sourcePath\",\"updatedAt\",\"version\"]\n");
  EXPECT_EQ(commandOutput("jq -c '.files[0] | keys_unsorted' '" + file.string() + "'"),
            "[\"archivedAt\",\"mtime\",\"mtimeNanos\",\"path\",\"sha256\",\"size\"]\n");
  EXPECT_EQ(commandOutput("jq -c '.event | keys_unsorted' '" + file.string() + "'"),
            "[\"date\",\"importFolderName\",\"name\"]\n");
  EXPECT_EQ(ArchiveManifest::fileHash(dir.path() / "missing"), std::nullopt);
}

TEST(ArchiveManifest, MergesTwoRuns) {
  TempDir dir;
  auto dest = dir.path() / "dest";
  ArchivePlan plan;
  plan.job = localJob(dir.path() / "src", dest);
  plan.entries = {{"keep.jpg", "keep.jpg", 4, 1, 1}, {"changed.jpg", "changed.jpg", 4, 1, 1},
                  {"failed.jpg", "failed.jpg", 4, 1, 1}};
  // Each file holds 4 bytes, the size its manifest record will state; the merge compares the two
  // for files outside the run.
  for (const char* f : {"keep.jpg", "changed.jpg", "outside.jpg", "deleted.jpg", "failed.jpg"}) {
    writeTestFile(dest / f, "1234");
  }
  auto first = mergedManifest(plan, std::nullopt,
                              {archivedOf("keep.jpg", 4, "k"), archivedOf("changed.jpg", 4, "c1"),
                               archivedOf("failed.jpg", 4, "f")},
                              true, at("2024-01-01T00:00:00Z"));
  // These three records belong to no plan entry. They stand for files of earlier runs, whose
  // records survive only while the file on disk still fits them.
  first.files.push_back({"outside.jpg", 4, "o", 1, at("2023-06-01T00:00:00Z"), std::nullopt});
  first.files.push_back({"deleted.jpg", 4, "d", 1, at("2023-06-01T00:00:00Z"), std::nullopt});
  first.files.push_back({"resized.jpg", 9, "r", 1, at("2023-06-01T00:00:00Z"), std::nullopt});
  EXPECT_TRUE(first.complete);
  std::filesystem::remove(dest / "deleted.jpg");
  // "small" has 5 bytes but the record says 9, so the second merge has to drop it.
  writeTestFile(dest / "resized.jpg", "small");

  // failed.jpg is planned but not among the archived files, so its old record goes too, although a
  // 4-byte file of that name is still there.
  auto second = mergedManifest(plan, first, {archivedOf("changed.jpg", 4, "c2"), archivedOf("keep.jpg", 4, "k")},
                               false, at("2024-02-01T00:00:00.700Z"));
  std::vector<std::string> paths;
  for (const auto& f : second.files) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"changed.jpg", "keep.jpg", "outside.jpg"}));
  EXPECT_EQ(second.files[0].archivedAt, at("2024-02-01T00:00:00Z"));  // new content, whole seconds
  EXPECT_EQ(second.files[1].archivedAt, at("2024-01-01T00:00:00Z"));  // unchanged
  EXPECT_EQ(second.files[2].archivedAt, at("2023-06-01T00:00:00Z"));
  EXPECT_EQ(second.createdAt, at("2024-01-01T00:00:00Z"));
  EXPECT_FALSE(second.complete);
  plan.issues.push_back({"x", ArchiveIssueKind::skipped, "m"});
  // Even with true passed for completeness, a plan that has an issue and no archived files gives
  // an incomplete manifest.
  EXPECT_FALSE(mergedManifest(plan, first, {}, true, at("2024-03-01T00:00:00Z")).complete);
}

TEST(ArchiveLock, AcquireRefusesASecondRunAndReleases) {
  TempDir dir;
  auto now = std::chrono::system_clock::now();
  auto held = ArchiveLock::acquire(dir.path(), now);
  ASSERT_TRUE(held.owner);
  auto lock = dir.path() / ".zelto-archive.lock";
  auto owner = ArchiveLock::decodeOwner(readTestFile(lock));
  EXPECT_TRUE(owner.sameHolder(*held.owner));
  EXPECT_EQ(owner.host, currentMachineName());
  // The lock does not make an exception for its own process: a second acquire with the same pid is
  // refused, and the reason names the holder.
  auto second = ArchiveLock::acquire(dir.path(), now);
  EXPECT_FALSE(second.owner);
  EXPECT_EQ(second.reason, "an archive of this folder is already running (" + currentMachineName() + ", pid " +
                               std::to_string(::getpid()) + ")");
  // A refused attempt must not leave its temporary file behind.
  EXPECT_TRUE(partFiles(dir.path()).empty());
  // The pid is part of the holder's identity, so changing it alone is enough to make release leave
  // the lock in place.
  ArchiveLock::Owner other = *held.owner;
  other.pid += 1;
  ArchiveLock::release(dir.path(), other);  // not ours: stays
  EXPECT_TRUE(std::filesystem::exists(lock));
  ArchiveLock::release(dir.path(), *held.owner);
  EXPECT_FALSE(std::filesystem::exists(lock));
}

TEST(ArchiveLock, StaleLocksAreTakenOver) {
  TempDir dir;
  auto lock = dir.path() / ".zelto-archive.lock";
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  struct Case {
    std::string content;
    bool takenOver;
  };
  auto ownerText = [](std::string host, pid_t pid, TimePoint started) {
    return ArchiveLock::encodeOwner({std::move(host), pid, started, std::nullopt});
  };
  // This child sleeps until it is killed at the end, which gives a pid that is alive throughout
  // and started only now.
  pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  // Unreadable content never blocks a run. On this host a dead pid frees the lock at once. For
  // another host only age counts: 23 hours is respected, 25 hours is not. Pid 1 has run since
  // boot, so it predates a lock one minute old and counts as its holder, provided the machine has
  // been up longer than that.
  for (const Case& c : {
           Case{"garbage", true},
           Case{"", true},
           Case{ownerText(currentMachineName(), deadPid(), now), true},
           Case{ownerText("another host", deadPid(), now - std::chrono::hours(23)), false},
           Case{ownerText("another host", 1, now - std::chrono::hours(25)), true},
           // A live process that started after the lock was taken holds a recycled pid.
           Case{ownerText(currentMachineName(), child, now - std::chrono::hours(2)), true},
           Case{ownerText(currentMachineName(), 1, now - std::chrono::minutes(1)), false},
       }) {
    writeTestFile(lock, c.content);
    auto held = ArchiveLock::acquire(dir.path(), now);
    EXPECT_EQ(held.owner.has_value(), c.takenOver) << c.content;
    // A refusal must leave the holder's file byte for byte as it was.
    if (!c.takenOver) {
      EXPECT_EQ(readTestFile(lock), c.content);
    }
    EXPECT_TRUE(partFiles(dir.path()).empty());
    std::filesystem::remove(lock);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(ArchiveLock, RefreshKeepsALongRunLive) {
  TempDir dir;
  // The run began 30 hours ago, beyond the age at which another host's lock is taken over, so only
  // a refresh can keep it.
  auto started = std::chrono::system_clock::now() - std::chrono::hours(30);
  auto held = ArchiveLock::acquire(dir.path(), started);
  ASSERT_TRUE(held.owner);
  ArchiveLock::Owner owner = *held.owner;
  owner.host = "another host";  // as seen from another machine, the pid says nothing
  writeTestFile(dir.path() / ".zelto-archive.lock", ArchiveLock::encodeOwner(owner));
  auto now = std::chrono::system_clock::now();
  EXPECT_TRUE(ArchiveLock::refresh(dir.path(), owner, now - std::chrono::hours(1)));
  EXPECT_FALSE(ArchiveLock::acquire(dir.path(), now).owner);
  // The refresh was stamped one hour before `now`, so here it is 25 hours old and the lock may be
  // taken.
  EXPECT_TRUE(ArchiveLock::acquire(dir.path(), now + std::chrono::hours(24)).owner);  // a day after the refresh
  ArchiveLock::Owner stranger = owner;
  stranger.pid += 1;
  // The stranger matches neither the old holder nor the one that just took over.
  EXPECT_FALSE(ArchiveLock::refresh(dir.path(), stranger, now));
}

TEST(ArchiveLock, RefusesWhenTheLockCannotBeWritten) {
  TempDir dir;
  // acquire does not create the folder. It reports the system error as a reason instead of
  // throwing.
  auto held = ArchiveLock::acquire(dir.path() / "missing", std::chrono::system_clock::now());
  EXPECT_FALSE(held.owner);
  EXPECT_EQ(held.reason, "could not mark the archive folder as in use (" + std::string(std::strerror(ENOENT)) + ")");
}

TEST(ArchiveLock, ExactlyOneOfManyRacingProcessesGetsTheLock) {
  TempDir dir;
  // A race can come out right by luck, so it is repeated.
  for (int round = 0; round < 25; ++round) {
    // `gate` holds the children back until all are forked, `results` carries one byte from each,
    // and `hold` keeps them alive until the parent has read the answers.
    int gate[2], results[2], hold[2];
    ASSERT_EQ(::pipe(gate), 0);
    ASSERT_EQ(::pipe(results), 0);
    ASSERT_EQ(::pipe(hold), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
      pid_t c = ::fork();
      if (c == 0) {
        ::close(gate[1]);
        ::close(hold[1]);
        // The byte is never sent: read returns 0 once every write end is closed. That is why each
        // child first closes its inherited copies of the write ends.
        char b;
        (void)::read(gate[0], &b, 1);
        // The winner must not exit early. A lock with a dead pid may be taken over, so a slower
        // racer could then win as well.
        auto held = ArchiveLock::acquire(dir.path(), std::chrono::system_clock::now());
        char answer = held.owner ? 'y' : 'n';
        (void)::write(results[1], &answer, 1);
        (void)::read(hold[0], &b, 1);  // a winner holds its lock until every racer has answered
        ::_exit(0);
      }
      children.push_back(c);
    }
    ::close(gate[0]);
    ::close(hold[0]);
    ::close(results[1]);
    ::close(gate[1]);  // opens the gate for all at once
    int winners = 0;
    // Answers arrive in any order; only the number of 'y' bytes matters.
    for (std::size_t i = 0; i < children.size(); ++i) {
      char answer = 'n';
      if (::read(results[0], &answer, 1) == 1) winners += answer == 'y';
    }
    ::close(hold[1]);
    ::close(results[0]);
    for (pid_t c : children) ::waitpid(c, nullptr, 0);
    EXPECT_EQ(winners, 1) << "round " << round;
    // The children exit without releasing, so the lock file is removed before the next round.
    std::filesystem::remove(dir.path() / ".zelto-archive.lock");
  }
}

TEST(ArchiveManifestDates, StrictInternetDateTime) {
  EXPECT_TRUE(parseStrictISO8601("2024-05-01T09:30:00Z"));
  // Refused are a fraction, a missing zone, a numeric offset even when it equals UTC, month 13 and
  // a leading space.
  for (const char* bad : {"2024-05-01T09:30:00.000Z", "2024-05-01T09:30:00", "2024-05-01T09:30:00+00:00",
                          "2024-13-01T09:30:00Z", " 2024-05-01T09:30:00Z"}) {
    EXPECT_FALSE(parseStrictISO8601(bad)) << bad;
  }
}

}  // namespace zelto

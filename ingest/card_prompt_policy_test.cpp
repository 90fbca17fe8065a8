/*
 * Tests the decision rules, the media probe and the prompt gate separately. The rules run on a
 * volume made in memory, the probe on real folders in a temporary directory, and the gate on times
 * passed in by hand, so no test sleeps. The gate test is one long sequence in which each
 * expectation depends on the events recorded before it, so its steps cannot be reordered.
 */
#include "ingest/card_prompt_policy.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using CardPromptPolicy::Decision;
using CardPromptPolicy::Reason;

// A volume that passes every rule, so that each case below has to change only the facts its rule
// looks at. isLocal keeps its default, which has to be true for the plain card to prompt.
VolumeInfo card() {
  VolumeInfo v;
  v.url = "/media/ann/EOS_DIGITAL";
  v.name = "EOS_DIGITAL";
  v.isRemovable = v.isEjectable = true;
  v.isInternal = false;
  v.dcimURL = v.url / "DCIM";
  v.uuid = "1234-ABCD";
  return v;
}

// Where media is reported and an ignore is still expected, the rule has to win over both the media
// and the DCIM folder that card() sets.
TEST(CardPromptPolicyTest, TheFirstMatchingRuleDecides) {
  struct Case {
    const char* what;
    void (*change)(VolumeInfo&);
    bool hasMedia;
    Decision expected;
  } cases[] = {
      {"a card", [](VolumeInfo&) {}, false, Decision::prompt()},
      {"boot volume with DCIM", [](VolumeInfo& v) { v.isRoot = true; }, true, Decision::ignore(Reason::bootVolume)},
      {"network share with DCIM", [](VolumeInfo& v) { v.isNetwork = true; v.isLocal = false; }, true,
       Decision::ignore(Reason::network)},
      {"not local", [](VolumeInfo& v) { v.isLocal = false; }, false, Decision::ignore(Reason::network)},
      {"backup volume with photos", [](VolumeInfo& v) { v.isTimeMachine = true; }, true,
       Decision::ignore(Reason::timeMachine)},
      {"internal disk", [](VolumeInfo& v) { v.isRemovable = v.isEjectable = false; v.isInternal = true; }, true,
       Decision::ignore(Reason::internalDisk)},
      {"internal but ejectable", [](VolumeInfo& v) { v.isRemovable = false; v.isInternal = true; }, false,
       Decision::prompt()},
      {"dismissed, with DCIM and media", [](VolumeInfo& v) { v.uuid = "DISMISSED"; }, true,
       Decision::ignore(Reason::dismissedByUser)},
      {"no UUID is never dismissed", [](VolumeInfo& v) { v.uuid.reset(); }, false, Decision::prompt()},
      {"no DCIM, media found", [](VolumeInfo& v) { v.dcimURL.reset(); }, true, Decision::prompt()},
      {"no DCIM, no media", [](VolumeInfo& v) { v.dcimURL.reset(); }, false, Decision::ignore(Reason::noMedia)},
  };
  for (const auto& c : cases) {
    VolumeInfo v = card();
    c.change(v);
    // Two prompting decisions compare equal whatever their reason, so the reason is checked only
    // for ignored volumes.
    EXPECT_EQ(CardPromptPolicy::decide(v, c.hasMedia, {"DISMISSED"}), c.expected) << c.what;
  }
  EXPECT_EQ(CardPromptPolicy::reasonName(Reason::dismissedByUser), "dismissedByUser");
}

TEST(CardMediaProbeTest, SearchesWithinDepthAndBudget) {
  TempDir dir;
  auto volume = [&](const char* name) {
    VolumeInfo v;
    v.url = dir.path() / name;
    fs::create_directories(v.url);
    return v;
  };
  VolumeInfo shallow = volume("shallow");
  // The volume's root is depth 0, so the photo lies in a folder of depth 3, inside the limit of 4.
  writeTestFile(shallow.url / "a/b/c/IMG_0001.cr3", "x");
  EXPECT_TRUE(CardMediaProbe::hasMedia(shallow, 4, 2000));

  VolumeInfo deep = volume("deep");
  // The search lists d at depth 4 and sees e there, but does not enter it, so the photo two
  // folders further down stays out of reach.
  writeTestFile(deep.url / "a/b/c/d/e/f/IMG_0001.cr3", "x");
  EXPECT_FALSE(CardMediaProbe::hasMedia(deep, 4, 2000));
  fs::create_directories(deep.url / "dcim");
  EXPECT_TRUE(CardMediaProbe::hasMedia(deep, 4, 2000)) << "a camera folder in any letter case";

  VolumeInfo video = volume("video");
  writeTestFile(video.url / "clips/CLIP.MOV", "x");
  EXPECT_TRUE(CardMediaProbe::hasMedia(video, 4, 2000));

  // Both photos have a RAW extension, so only the rules against hidden entries and ".app" folders
  // keep them from being found.
  VolumeInfo bundle = volume("bundle");
  writeTestFile(bundle.url / "Tool.app/shot.nef", "x");
  writeTestFile(bundle.url / ".hidden/shot.nef", "x");
  EXPECT_FALSE(CardMediaProbe::hasMedia(bundle, 4, 2000));

  VolumeInfo big = volume("big");
  for (int i = 0; i < 30; ++i) writeTestFile(big.url / ("aa" + std::to_string(i) + ".txt"), "x");
  writeTestFile(big.url / "zz/shot.nef", "x");
  EXPECT_FALSE(CardMediaProbe::hasMedia(big, 4, 20)) << "the budget runs out first";
  // The volume holds 32 entries, 31 at its root and one in zz, so this budget reaches the photo in
  // whatever order the folder is listed.
  EXPECT_TRUE(CardMediaProbe::hasMedia(big, 4, 2000));
}

TEST(CardPromptGateTest, SuppressesBurstsRepeatsAndSecondCards) {
  TimePoint t0{};
  auto at = [&](double s) { return t0 + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(s)); };
  CardPromptGate gate(3.0);
  EXPECT_TRUE(gate.shouldPrompt("A", at(0)));
  EXPECT_FALSE(gate.shouldPrompt("A", at(2.9)));
  // Exactly 3.0 s is enough, as the comparison with the debounce is strict.
  EXPECT_TRUE(gate.shouldPrompt("A", at(5.9))) << "3.0 s after the last event";
  // Events every 2 s keep being suppressed.
  for (double t = 7.9; t < 16; t += 2) EXPECT_FALSE(gate.shouldPrompt("A", at(t)));

  // Ignored by the decision, not marked: judged afresh after the debounce.
  EXPECT_TRUE(gate.shouldPrompt("B", at(0)));
  EXPECT_TRUE(gate.shouldPrompt("B", at(3.0)));

  gate.markPrompted("A");
  // B's last event was 7 s earlier, so the debounce is over and only the open offer for A can
  // refuse it.
  EXPECT_FALSE(gate.shouldPrompt("B", at(10))) << "an offer is open";
  gate.clearOpenPrompt();
  EXPECT_TRUE(gate.shouldPrompt("B", at(20)));
  EXPECT_FALSE(gate.shouldPrompt("A", at(30))) << "offered once while mounted";
  gate.forget("never-seen");
  EXPECT_FALSE(gate.shouldPrompt("A", at(40)));
  gate.markPrompted("manual");
  gate.forget("manual");
  EXPECT_FALSE(gate.openPromptKey());
  gate.forget("A");
  // A's last event was only 0.5 s earlier, so this passes only because forget also drops the event
  // time, not just the prompted mark.
  EXPECT_TRUE(gate.shouldPrompt("A", at(40.5))) << "ejected and inserted again";
}

}  // namespace
}  // namespace zelto

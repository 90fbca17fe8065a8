// The tether window's values that need no Qt: texts, preferences, the
// frame sink and the live-view geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "app/tether/live_frame_sink.h"
#include "app/tether/live_view_geometry.h"
#include "app/tether/tether_prefs.h"
#include "app/tether/tether_texts.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

// Sets the capability bits straight through rawValue, so a case can pass a mask such as 0x11. The
// id is the same for each camera built here, so these cameras differ by name and bits only.
TetherCamera camera(std::string name, std::int64_t caps = TetherCapabilities::capture) {
  TetherCamera c;
  c.id = "c";
  c.name = std::move(name);
  c.capabilities.rawValue = caps;
  return c;
}

// Covers the status line and its dot together. A Disconnected status with a reason and one without
// read differently, but the reason itself ("cable pulled") is not part of the line; the model
// shows it as a message instead.
TEST(TetherTexts, StatusLineAndDot) {
  struct Case {
    CameraStatus status;
    const char* text;
    const char* colour;
  } cases[] = {
      {{CameraStatus::Connecting{"Z 8"}}, "Connecting to Z 8…", "yellow"},
      {{CameraStatus::Connected{camera("Z 8")}}, "Connected to Z 8", "green"},
      {{CameraStatus::Disconnected{}}, "Not connected", "orange"},
      {{CameraStatus::Disconnected{"cable pulled"}}, "Disconnected", "orange"},
      {{CameraStatus::Reconnecting{"Z 8"}}, "Reconnecting to Z 8…", "yellow"},
      {{CameraStatus::Idle{}}, "Not connected", "gray"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(statusText(c.status), c.text);
    EXPECT_EQ(statusColour(c.status), c.colour) << c.text;
  }
  // Being connected is not enough, because the capability bits are tested too: 0x11 satisfies live
  // view, while 0x10 does not satisfy capture.
  EXPECT_TRUE(connectedWith({CameraStatus::Connected{camera("a", 0x11)}}, TetherCapabilities::liveView));
  EXPECT_FALSE(connectedWith({CameraStatus::Connected{camera("a", 0x10)}}, TetherCapabilities::capture));
}

TEST(TetherTexts, ShootingTexts) {
  EXPECT_EQ(shutterLabel(std::nullopt), "Shoot");
  // Remaining seconds are rounded up, so 4.2 reads 5 and 0.1 still reads 1 instead of 0, while a
  // whole 3.0 stays 3.
  for (auto [remaining, shown] : {std::pair(4.2, "Shooting in 5…"), {0.1, "Shooting in 1…"}, {3.0, "Shooting in 3…"}}) {
    EXPECT_EQ(shutterLabel(remaining), shown);
  }
  EXPECT_EQ(countdownFigure(2.1), 3);
  EXPECT_EQ(intervalText(std::nullopt), "");
  EXPECT_EQ(intervalText(IntervalState::running(4, 10)), "Frame 4 of 10");
  EXPECT_EQ(intervalText(IntervalState::finished(10)), "Done: 10 frames");
  EXPECT_EQ(intervalText(IntervalState::stopped(3)), "Stopped after 3");
  // The reason "card full" is left out of this text. The model's Interval branch puts it in the
  // message, so both are needed to see why a run ended.
  EXPECT_EQ(intervalText(IntervalState::failed(2, "card full")), "Failed after 2");
  EXPECT_EQ(delayText(0), "No delay");
  EXPECT_EQ(delayText(10), "10 s");
  EXPECT_EQ(receivedText("/s/Session_0042.NEF", 42), "Session_0042.NEF  ·  42 received");
}

TEST(TetherTexts, WirelessTexts) {
  EXPECT_EQ(queueCheckText(0), "Nothing was waiting in the camera's upload queue.");
  EXPECT_EQ(queueCheckText(1), "1 photo received from the camera's upload queue.");
  EXPECT_EQ(queueCheckText(3), "3 photos received from the camera's upload queue.");
  // An empty maker or model name is left out without a double space, and when both are empty the
  // text falls back to "the camera".
  EXPECT_EQ(testReachedText("Nikon Corporation", "", 12), "Reached Nikon Corporation in 12 ms.");
  EXPECT_EQ(testReachedText("", "", 3), "Reached the camera in 3 ms.");
  EXPECT_EQ(testReachedText("Nikon Corporation", "Z 8", 3), "Reached Nikon Corporation Z 8 in 3 ms.");
  // Each limit belongs to the slower class: 29.9 ms is still Excellent, but exactly 30.0 is Good.
  for (auto [rtt, word] : {std::pair(29.9, "Excellent"), {30.0, "Good"}, {100.0, "Fair"}, {250.0, "Poor"}}) {
    EXPECT_EQ(linkQualityWord(rtt), word) << rtt;
  }
  // The suffix brings its own leading space because cameraRows appends it directly to the camera
  // name. A paired camera gets an empty suffix, so its label is the plain name.
  EXPECT_EQ(pairingSuffix(PTPIPPairingStatus::needsPairing), " (Needs pairing)");
  EXPECT_EQ(pairingSuffix(PTPIPPairingStatus::pairedWithAnotherComputer), " (Paired with another computer)");
  EXPECT_EQ(pairingSuffix(PTPIPPairingStatus::paired), "");
}

TEST(TetherTexts, EnteredPort) {
  // Surrounding blanks and a single plus sign are accepted, and both ends of the 16-bit range, 0
  // and 65535, count as valid.
  for (const char* ok : {"15740", "15740 ", "15740\t", "+80", "0", "65535"}) {
    EXPECT_TRUE(enteredPort(ok).has_value()) << ok;
  }
  EXPECT_EQ(enteredPort(" +80 "), 80);
  // The whole text has to be a number in range: 65536 is one too many, "80a" has a rest that is
  // not a digit, and blank input gives no port instead of 0.
  for (const char* bad : {"65536", "-1", "80a", "", " ", "++80", "999999"}) {
    EXPECT_FALSE(enteredPort(bad).has_value()) << bad;
  }
}

TEST(TetherTexts, SessionNameAndNextCounter) {
  // The outer whitespace goes and the slash becomes a dash, so the name stays one path component
  // and cannot open a subfolder. A name made only of blanks becomes "Session".
  EXPECT_EQ(effectiveSessionName(" Studio/Day 2 \n"), "Studio-Day 2");
  EXPECT_EQ(effectiveSessionName(" \t"), "Session");
  TempDir dir;
  // A folder that does not exist yet counts like an empty one, so numbering begins at 1 without an
  // error.
  EXPECT_EQ(nextFreeCounter(dir.path() / "missing", "Studio"), 1);
  EXPECT_EQ(nextFreeCounter(dir.path(), "Studio"), 1);
  // The leading digits after the prefix count, so "12a" is 12 and the next counter is 13. "x" has
  // no digits, and 99 belongs to another prefix; neither takes part.
  for (const char* name : {"Studio_0007.NEF", "Studio_12a.JPG", "Studio_x.NEF", "Other_0099.NEF"}) {
    writeTestFile(dir.path() / name, "x");
  }
  EXPECT_EQ(nextFreeCounter(dir.path(), "Studio"), 13);
  EXPECT_EQ(nextFreeCounter(dir.path(), " Studio "), 13) << "the trimmed name is the prefix";
}

TEST(TetherTexts, DiagnosticsMaskPairingIdentifiers) {
  // A run of 32 hex digits is cut to its first four and an ellipsis. The eight digits of an
  // ordinary handle stay readable, so the log remains useful for diagnosis.
  const std::string guid = "00112233445566778899aabbccddeeff";
  EXPECT_EQ(maskedSecrets("pairing started with guid " + guid), "pairing started with guid 0011…");
  EXPECT_EQ(maskedSecrets("handle 0x1234abcd, size 4096"), "handle 0x1234abcd, size 4096");
  EXPECT_EQ(maskedSecrets(guid + "FF"), "0011…") << "a longer run is cut as well";
}

TEST(TetherTexts, StatisticsOverlay) {
  // The values are rounded only for display: 29.6 becomes 30 fps, 4.56 becomes 4.6 ms and 244.14
  // becomes 244 KB.
  LiveStats s{42, 29.6, 51.2, 20.4, 4.56, 244.14, 384, 1024, 683};
  EXPECT_EQ(statsText(s),
            "30 fps  ·  latency 51 ms  ·  transfer 20 ms  ·  decode 4.6 ms\n"
            "1024×683  ·  244 KB  ·  header 384 B  ·  42 frames");
}

// Preferences -----------------------------------------------------------------

TEST(TetherPrefsCodec, FallbackAndRoundTrip) {
  // The date is passed in as text, so the expected session name does not depend on the day the
  // test runs.
  TetherPrefs p = TetherPrefs::fallback("2024-05-17");
  EXPECT_EQ(p.sessionName, "Session 2024-05-17");
  EXPECT_EQ(p.filenameTemplate, "{session}_{counter:4}");
  EXPECT_EQ(p.intervalCount, 10);
  EXPECT_EQ(p.intervalSeconds, 5);
  EXPECT_TRUE(p.liveGrid);
  EXPECT_FALSE(p.liveCross);

  p.customFolder = "/home/me/Tether Übung";
  p.presetID = "0a1b2c3d-0000-4000-8000-00000000abcd";
  p.pairPolicy = TetherSettings::PairPolicy::rawOnly;
  // Encoding writes the preset id in upper case whatever case it was given in, and an unset camera
  // id leaves its key out instead of storing null.
  std::optional<Json> j = encodePrefs(p);
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["customFolder"], "/home/me/Tether Übung");
  EXPECT_EQ((*j)["presetID"], "0A1B2C3D-0000-4000-8000-00000000ABCD");
  EXPECT_FALSE(j->contains("cameraID"));
  std::optional<TetherPrefs> back = decodePrefs(*j);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->customFolder, p.customFolder);
  EXPECT_EQ(back->pairPolicy, p.pairPolicy);
}

TEST(TetherPrefsCodec, UnreadableRecordsAndOptionalKeys) {
  // Each case below changes one key of this valid record, so a refusal can be traced to that key
  // alone.
  const Json good = *encodePrefs(TetherPrefs::fallback("2024-05-17"));
  auto with = [&](const char* key, Json v) {
    Json j = good;
    j[key] = std::move(v);
    return j;
  };
  auto without = [&](const char* key) {
    Json j = good;
    j.erase(key);
    return j;
  };
  // A missing required key, an unknown policy word, a wrong JSON type or a malformed UUID refuses
  // the whole record; nothing is repaired or converted, not even the text "2" to a number.
  for (const Json& bad : {without("template"), with("pairPolicy", "sometimes"), with("captureDelay", "2"),
                          with("presetID", "not-a-uuid"), with("applyPreset", 1), Json::array()}) {
    EXPECT_FALSE(decodePrefs(bad)) << bad.dump();
  }
  // The overlay keys may be missing or null and then take their defaults, grid on and cross off. A
  // null camera id reads as none chosen.
  EXPECT_TRUE(decodePrefs(without("liveGrid"))->liveGrid);
  EXPECT_FALSE(decodePrefs(with("liveCross", nullptr))->liveCross);
  EXPECT_FALSE(decodePrefs(with("cameraID", nullptr))->cameraID);
  EXPECT_TRUE(decodePrefs(with("somethingNew", 3))) << "unknown keys are ignored";

  TetherPrefs p = TetherPrefs::fallback("x");
  // JSON has no form for NaN or infinity. Encoding gives nothing, and savePrefs then returns
  // without touching the stored record.
  for (double v : {NAN, INFINITY}) {
    p.captureDelay = v;
    EXPECT_FALSE(encodePrefs(p)) << "a record that would not read back is never written";
  }
}

TEST(TetherPrefsCodec, SavedCamerasDropOnlyBadEntries) {
  // The second entry lacks a name, so it is dropped and the third moves to index 1. The damaged
  // flag remembers the loss, and writing the remaining entries back gives a list that reads as
  // undamaged.
  Json j = Json::array({{{"host", "10.0.0.2"}, {"port", 15740}, {"name", "A"}},
                        {{"host", "10.0.0.3"}, {"port", 15740}},
                        {{"host", "10.0.0.4"}, {"port", 15741}, {"name", "C"}}});
  SavedCamerasRead read = decodeSavedCameras(j);
  ASSERT_EQ(read.cameras.size(), 2u);
  EXPECT_EQ(read.cameras[1].name, "C");
  EXPECT_TRUE(read.damaged);
  EXPECT_EQ(decodeSavedCameras(encodeSavedCameras(read.cameras)).cameras, read.cameras);
  EXPECT_FALSE(decodeSavedCameras(encodeSavedCameras(read.cameras)).damaged);
  EXPECT_TRUE(decodeSavedCameras(Json("x")).damaged);
}

// Live view ---------------------------------------------------------------------

TEST(LiveFrameSinkStats, OneSecondOfArrivals) {
  double now = 100;
  // The sink reads the time through this callback, so the test moves the clock by assigning now.
  LiveFrameSink sink([&] { return now; });
  ImageRef picture = Image::make(1024, 683);
  int handed = 0;
  sink.setHandler([&](const ImageRef& p) { handed += p == picture; });
  for (int i = 0; i < 10; ++i) {
    // The ten arrivals run from 100.0 to 100.9 and fit into one second, hence 10 fps. Latency is
    // 50 ms from request to now, transfer is 50 − 30 = 20 ms, and 250,000 / 1024 gives 244.14 KB.
    now = 100 + i * 0.1;
    LiveViewFrame f;
    f.requestedAt = now - 0.05;
    f.receivedAt = now - 0.03;
    f.headerLength = 384;
    sink.push(picture, f, 250'000, 0.005);
  }
  LiveStats s = sink.stats();
  EXPECT_EQ(s.frames, 10);
  EXPECT_EQ(s.fps, 10);
  EXPECT_NEAR(s.latencyMs, 50, 1e-6);
  EXPECT_NEAR(s.transferMs, 20, 1e-6);
  EXPECT_NEAR(s.decodeMs, 5, 1e-6);
  EXPECT_NEAR(s.jpegKB, 244.14, 0.01);
  EXPECT_EQ(s.width, 1024);
  EXPECT_EQ(s.height, 683);
  EXPECT_EQ(handed, 10);

  // The clock goes from 100.9 to 102.1, so the first ten arrivals leave the one-second window and
  // the rate falls to 1, while the total still rises to 11.
  now += 1.2;
  sink.push(picture, LiveViewFrame{.requestedAt = now, .receivedAt = now}, 1000, 0);
  EXPECT_EQ(sink.stats().fps, 1);
  EXPECT_EQ(sink.stats().frames, 11);
  sink.reset();
  EXPECT_EQ(sink.stats(), LiveStats{});
}

TEST(LiveFrameSinkStats, MailboxKeepsTheNewestAndAsksForOneDrain) {
  LatestImage box;
  std::vector<ImageRef> pictures;
  int drains = 0;
  for (int i = 0; i < 100; ++i) {
    pictures.push_back(Image::make(4, 3));
    // put returns true only when no drain is pending, so a hundred pictures add up to one request.
    // The single take then yields the last picture and leaves the box empty.
    drains += box.put(pictures.back());
  }
  EXPECT_EQ(drains, 1);
  EXPECT_EQ(box.take(), pictures.back());
  EXPECT_EQ(box.take(), nullptr);
  EXPECT_TRUE(box.put(pictures.front())) << "after a drain the next picture asks again";
}

TEST(LiveViewGeometry, PictureGuidesAndFocus) {
  // In a square view the width limits the picture: 1000 / 1.5 = 666.67 high, with (1000 − 666.67)
  // / 2 = 166.67 above it. In the 900×300 view the height limits it: 450 wide, 225 in from the
  // left.
  ViewRect r = pictureRect(1000, 1000, 1.5);
  EXPECT_NEAR(r.y, 166.67, 0.01);
  EXPECT_NEAR(r.height, 666.67, 0.01);
  EXPECT_EQ(r.width, 1000);
  EXPECT_EQ(pictureRect(0, 600, 1.5), ViewRect{});
  EXPECT_EQ(pictureRect(900, 300, 1.5), (ViewRect{225, 0, 450, 300}));

  // Vertical and horizontal third lines alternate, and the cross comes last. Its arms reach 14 to
  // each side of the centre (450, 300), so they run from 436 to 464 and from 286 to 314.
  std::vector<ViewLine> lines = guideLines(900, 600, true, true);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], (ViewLine{300, 0, 300, 600}));
  EXPECT_EQ(lines[1], (ViewLine{0, 200, 900, 200}));
  EXPECT_EQ(lines[2], (ViewLine{600, 0, 600, 600}));
  EXPECT_EQ(lines[3], (ViewLine{0, 400, 900, 400}));
  EXPECT_EQ(lines[4], (ViewLine{436, 300, 464, 300}));
  EXPECT_EQ(lines[5], (ViewLine{450, 286, 450, 314}));
  EXPECT_TRUE(guideLines(900, 600, false, false).empty());

  // A difference as small as 0.0005 is not reported as a change. A height of zero still gives a
  // finite aspect.
  EXPECT_TRUE(aspectChanged(1.5, 4.0 / 3));
  EXPECT_FALSE(aspectChanged(1.5, 1.5005));
  EXPECT_EQ(aspectOf(10, 0), 10);
}

TEST(LiveViewGeometry, FocusFrameAndItsStroke) {
  // Top-left origin: 60 from the top is 420 from the bottom of a 600-high picture.
  struct Case {
    LiveViewRect area;
    double w, h;
    ViewRect frame;
  } cases[] = {
      {{0.25, 0.1, 0.5, 0.2}, 1000, 600, {250, 60, 500, 120}},
      {{0, 0, 1, 1}, 900, 600, {0, 0, 900, 600}},
      {{0.5, 0.5, 0, 0}, 900, 600, {450, 300, 0, 0}},
      {{0.9, 0.8, 0.2, 0.4}, 100, 50, {90, 40, 20, 20}},  // reaching past the picture is drawn as given
  };
  // x and width scale with the picture's width, y and height with its height: 0.25 × 1000 = 250
  // and 0.1 × 600 = 60.
  for (const Case& c : cases) EXPECT_EQ(focusFrame(c.area, c.w, c.h), c.frame) << c.area.x << "," << c.area.y;

  // A 2-point stroke centred on the edges, meeting at square corners.
  const std::vector<ViewRect> edges = strokeRects(outline({250, 60, 500, 120}), 2);
  // Each strip is lengthened by half the stroke at both ends, so the corners are filled: the top
  // starts at 250 − 1 = 249 and is 500 + 2 = 502 wide.
  ASSERT_EQ(edges.size(), 4u);
  EXPECT_EQ(edges[0], (ViewRect{249, 59, 502, 2}));   // top
  EXPECT_EQ(edges[1], (ViewRect{749, 59, 2, 122}));   // right
  EXPECT_EQ(edges[2], (ViewRect{249, 179, 502, 2}));  // bottom
  EXPECT_EQ(edges[3], (ViewRect{249, 59, 2, 122}));   // left
  // A reversed line strokes the same rectangle; a 1-point grid line is centred on it.
  EXPECT_EQ(strokeRects({{300, 600, 300, 0}}, 1), (std::vector<ViewRect>{{299.5, -0.5, 1, 601}}));
}

}  // namespace
}  // namespace zelto

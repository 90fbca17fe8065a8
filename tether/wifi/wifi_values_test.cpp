// Pairing failures, pairing records and the transfer memory.
#include <gtest/gtest.h>

#include "platform/core/json.h"
#include "tether/core/task.h"
#include "tether/ptpip/ptpip_failure.h"
#include "tether/wifi/ptpip_pairing_failure.h"
#include "tether/wifi/ptpip_pairing_store.h"
#include "tether/wifi/reference_date.h"
#include "tether/wifi/xfer_memory.h"

namespace zelto {
namespace {

using Failure = PTPIPPairingFailure;
using Record = PTPIPPairingStore::Record;

// Each row feeds one exception through `Failure::from`. Only the closed connection shows the stage
// in its expected text ("while pairing"). A lost or absent connection splits by type:
// `notConnected` counts as cancelled, whereas an unreachable network keeps its detail. Errors with
// no failure of their own end as unreachable, carrying a message: a plain `runtime_error` is first
// worded as `connectionFailed`, and `cameraBusy` keeps its own wording.
TEST(PTPIPPairingFailure, FromTurnsEveryErrorIntoTheFailureShown) {
  // Holding the error as an `exception_ptr` lets unrelated exception types share one table.
  struct Case {
    std::exception_ptr error;
    std::string stage;
    Failure expected;
  };
  const std::vector<Case> cases{
      {std::make_exception_ptr(PTPIPFailure::closed()), "pairing",
       Failure::cameraDropped("the camera closed the connection while pairing")},
      {std::make_exception_ptr(PTPIPFailure::cancelled()), "pairing", Failure::cancelled()},
      {std::make_exception_ptr(Cancelled{}), "connecting", Failure::cancelled()},
      {std::make_exception_ptr(PTPIPFailure::initFail(1)), "connecting", Failure::pairedWithAnotherComputer()},
      {std::make_exception_ptr(PTPIPFailure::timeout("InitCommandAck")), "connecting",
       Failure::unreachable("InitCommandAck")},
      {std::make_exception_ptr(TetherError::networkUnreachable("no route")), "pairing",
       Failure::unreachable("no route")},
      {std::make_exception_ptr(TetherError::localNetworkDenied()), "pairing", Failure::localNetworkDenied()},
      {std::make_exception_ptr(TetherError::notConnected()), "pairing", Failure::cancelled()},
      {std::make_exception_ptr(std::runtime_error("disk on fire")), "pairing",
       Failure::unreachable(TetherError::connectionFailed("disk on fire").message())},
      {std::make_exception_ptr(TetherError::cameraBusy()), "pairing",
       Failure::unreachable(TetherError::cameraBusy().message())},
  };
  // The expected failure's plain text is printed on a mismatch, to tell which row broke.
  for (const auto& c : cases) EXPECT_EQ(Failure::from(c.error, c.stage), c.expected) << c.expected.plainText();
}

TEST(PTPIPPairingFailure, MessagesAndPlainText) {
  // The detail goes in brackets for a refusal but after a colon for an unreachable camera, so both
  // forms are pinned.
  EXPECT_EQ(Failure::refused("OpenSession answered 0x2019").message(),
            "The camera did not accept pairing (OpenSession answered 0x2019).");
  EXPECT_EQ(Failure::unreachable("x").message(), "The camera could not be reached: x");
  EXPECT_EQ(Failure::cancelled().message(), "Pairing was cancelled.");
  // Only the advice is pinned here, not the whole sentence: it has to mention the firewall and
  // must not mention macOS.
  EXPECT_NE(Failure::localNetworkDenied().message().find("firewall"), std::string::npos);
  EXPECT_EQ(Failure::localNetworkDenied().message().find("macOS"), std::string::npos);
  // Plain text is the failure's name, with its detail quoted in brackets only when it has one.
  EXPECT_EQ(Failure::refused("a").plainText(), "refused(\"a\")");
  EXPECT_EQ(Failure::timedOut().plainText(), "timedOut");
}

// A fresh in-memory defaults with a pairing store on top. `store` holds a reference to `defaults`,
// so a copy of this struct would still read and write the first one's values.
struct Store {
  InMemoryDefaults defaults;
  PTPIPPairingStore store{defaults};
  // Bypasses `save`, so that a test can plant values which `save` itself would not write.
  void setRaw(const std::string& json) { defaults.set(PTPIPPairingStore::key, parseJSON(json)); }
  // An absent key comes back as JSON null, so here it looks the same as a stored null.
  Json raw() const { return defaults.value(PTPIPPairingStore::key).value_or(Json()); }
};

TEST(PTPIPPairingStore, RecordsRoundTripAndAbsentGUIDStaysAbsent) {
  Store s;
  // Whole seconds are used so that the date compares equal after going to a double and back.
  const TimePoint date = fromReferenceSeconds(787'000'000);
  s.store.save({{"ptpip:svc:Z 8", {Record::State::paired, "00a1ff", date}},
                {"ptpip:10.0.0.5:15740", {Record::State::other, std::nullopt, date}}});
  // Parsed values are compared, not text, so member order and spacing don't matter. The second
  // record must have no "cameraGUID" member at all; a null there would fail.
  EXPECT_EQ(s.raw(), parseJSON(R"({"ptpip:svc:Z 8":{"state":"paired","cameraGUID":"00a1ff","date":787000000.0},)"
                               R"("ptpip:10.0.0.5:15740":{"state":"other","date":787000000.0}})"));
  const auto loaded = s.store.load();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded.at("ptpip:svc:Z 8"), (Record{Record::State::paired, "00a1ff", date}));
  EXPECT_EQ(loaded.at("ptpip:10.0.0.5:15740").cameraGUID, std::nullopt);
}

TEST(PTPIPPairingStore, UnreadableRecordsHideNothingAndSurviveSaving) {
  Store s;
  // Only "a" decodes. "newer" has an unknown state, "broken" lacks a date, "typed" has a text
  // date, "guid" has a number as its GUID, and "odd" isn't an object.
  const char* stored = R"({"a":{"state":"paired","date":10},)"
                       R"("newer":{"state":"unpaired","date":11,"extra":[1]},)"
                       R"("broken":{"state":"paired"},"typed":{"state":"other","date":"yesterday"},)"
                       R"("guid":{"state":"paired","cameraGUID":7,"date":3},"odd":"text"})";
  s.setRaw(stored);
  const auto loaded = s.store.load();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded.at("a").state, Record::State::paired);

  // A new pairing, and an attempt to write over the newer record: both unreadable ones stay as they were.
  auto records = loaded;
  records["b"] = {Record::State::paired, "ff", fromReferenceSeconds(12)};
  records["newer"] = {Record::State::paired, "ee", fromReferenceSeconds(12)};
  // Dropping a readable record from the map must delete it from storage, unlike the unreadable
  // ones, which the map never contained.
  records.erase("a");
  s.store.save(records);
  // Built from the planted text: "a" goes, "b" arrives, and "newer" keeps its "unpaired" state and
  // "extra" member despite the record put in the map under that name.
  Json expected = parseJSON(stored);
  expected.erase("a");
  expected["b"] = parseJSON(R"({"state":"paired","cameraGUID":"ff","date":12.0})");
  EXPECT_EQ(s.raw(), expected);
}

TEST(PTPIPPairingStore, StoredValueOfTheWrongTypeLoadsAsNoRecords) {
  // One value each of text, array, number and null, all in place of the expected object.
  for (const char* json : {R"("text")", "[1,2]", "12", "null"}) {
    Store s;
    s.setRaw(json);
    EXPECT_TRUE(s.store.load().empty()) << json;
    EXPECT_EQ(s.raw(), parseJSON(json));  // reading never writes
  }
  // Here the key was never set, which is a different case from the stored null above.
  Store empty;
  EXPECT_TRUE(empty.store.load().empty());
}

TEST(PTPIPPairingStore, StatusComesFromTheRecordThenTheAdvertisementThenTheSession) {
  using S = PTPIPPairingStatus;
  const Record paired{Record::State::paired, "ff", {}}, other{Record::State::other, std::nullopt, {}};
  struct Row {
    std::optional<Record> record;
    std::optional<bool> advertised;
    bool restricted;
    S status;
  };
  // A record decides alone: "paired" wins even while the camera advertises pairing mode and the
  // session is restricted. Without one, the advertisement decides, so an advertised false gives
  // paired although the session is restricted. The restriction counts only when both are missing,
  // and with nothing known the status is unknown.
  const std::vector<Row> rows{
      {paired, true, true, S::paired},         {other, false, false, S::pairedWithAnotherComputer},
      {std::nullopt, true, false, S::needsPairing}, {std::nullopt, false, true, S::paired},
      {std::nullopt, std::nullopt, true, S::needsPairing}, {std::nullopt, std::nullopt, false, S::unknown},
  };
  for (const auto& r : rows) EXPECT_EQ(PTPIPPairingStore::status(r.record, r.advertised, r.restricted), r.status);
}

TEST(XferMemory, NamesTitlesAndCodes) {
  std::vector<std::string> raw, shown;
  for (auto s : allStrategies()) {
    raw.push_back(rawValue(s));
    shown.push_back(displayName(s));
    EXPECT_EQ(strategyNamed(rawValue(s)), s);
  }
  // Raw names are what gets stored, so changing one would make memories already saved unreadable.
  // The list also pins the order of the strategies.
  EXPECT_EQ(raw, (std::vector<std::string>{"objectInfo", "partialObjectEx", "partialObject", "getObject", "queue"}));
  EXPECT_EQ(shown, (std::vector<std::string>{"GetObjectInfo", "GetPartialObjectEx (0x9431)",
                                             "GetPartialObject (0x101B)", "GetObject (0x1009)",
                                             "upload queue (0x9010)"}));
  EXPECT_EQ(operationCode(XferStrategy::partialObjectEx), 0x9431);
  EXPECT_EQ(operationCode(XferStrategy::queue), 0x9010);
  EXPECT_EQ(title(WirelessCaptureTarget::memory), "Camera memory");
  // Neither a display name nor a different capitalisation may pass for a raw value.
  EXPECT_EQ(strategyNamed("GetObject (0x1009)"), std::nullopt);
  EXPECT_EQ(captureTargetNamed("Card"), std::nullopt);
}

TEST(XferMemoryStore, MemoryJSONRoundTripsAndUnreadableValuesLoadEmpty) {
  InMemoryDefaults defaults;
  XferMemoryStore store{defaults};
  const std::string id = "ptpip:svc:Z 8";
  EXPECT_EQ(XferMemoryStore::memoryKey(id), "tether.ptpip.xfer.ptpip:svc:Z 8");
  EXPECT_EQ(store.load(id), XferMemory{});
  EXPECT_EQ(store.captureTarget(id), WirelessCaptureTarget::automatic);

  // The half second shows that fractions of a date survive; 787000000.5 has an exact double, so
  // equality is fair.
  const XferMemory m{XferStrategy::partialObjectEx, std::nullopt, {WirelessCaptureTarget::card},
                     fromReferenceSeconds(787'000'000.5)};
  store.save(m, id);
  EXPECT_EQ(*defaults.value(XferMemoryStore::memoryKey(id)),
            parseJSON(R"({"strategy":"partialObjectEx","deniedTargets":["card"],"updated":787000000.5})"));
  EXPECT_EQ(store.load(id), m);
  EXPECT_EQ(store.load("ptpip:svc:Z 9"), XferMemory{});  // keys never mix

  // The flag tells whether `decode` accepts the value. `load` alone can't show this, since the
  // last row reads correctly and still equals the empty memory. The display-name row needs the `j`
  // delimiter because its text contains a bracket followed by a quote, which would end a plain raw
  // string.
  const std::vector<std::pair<const char*, bool>> stored{
      {R"({"strategy":"queue"})", false},                               // no deniedTargets
      {R"j({"strategy":"GetObject (0x1009)","deniedTargets":[]})j", false},  // a display name
      {R"({"deniedTargets":["sd"]})", false},
      {R"({"deniedTargets":"card"})", false},
      {R"({"deniedTargets":[],"updated":"now"})", false},
      {R"({"deniedTargets":[],"target":7})", false},
      {R"("text")", false},
      {R"({"deniedTargets":[]})", true},
  };
  for (const auto& [json, reads] : stored) {
    defaults.set(XferMemoryStore::memoryKey(id), parseJSON(json));
    EXPECT_EQ(store.load(id), XferMemory{}) << json;
    EXPECT_EQ(XferMemory::decode(parseJSON(json)).has_value(), reads) << json;
    EXPECT_EQ(*defaults.value(XferMemoryStore::memoryKey(id)), parseJSON(json));  // left as stored
  }
}

TEST(XferMemoryStore, CaptureTargetChoiceAndForget) {
  InMemoryDefaults defaults;
  XferMemoryStore store{defaults};
  const std::string id = "ptpip:10.0.0.5:15740";
  // Every row overwrites the same key. "Card" fails on its capital letter and 7 on its type, and
  // both fall back to automatic.
  for (const auto& [text, target] : std::vector<std::pair<Json, WirelessCaptureTarget>>{
           {"Card", WirelessCaptureTarget::automatic},
           {"memory", WirelessCaptureTarget::memory},
           {"card", WirelessCaptureTarget::card},
           {7, WirelessCaptureTarget::automatic}}) {
    defaults.set(XferMemoryStore::targetKey(id), text);
    EXPECT_EQ(store.captureTarget(id), target) << text;
  }
  // Choosing automatic is stored as a value of its own; it does not remove the key.
  store.setCaptureTarget(WirelessCaptureTarget::automatic, id);
  EXPECT_EQ(*defaults.value(XferMemoryStore::targetKey(id)), Json("automatic"));
  // Saves a memory first so that `forget` has something to remove, then checks that the choice
  // under the other key is untouched.
  store.save({XferStrategy::queue, {}, {}, {}}, id);
  store.forget(id);
  EXPECT_EQ(defaults.value(XferMemoryStore::memoryKey(id)), std::nullopt);
  EXPECT_EQ(*defaults.value(XferMemoryStore::targetKey(id)), Json("automatic"));
}

}  // namespace
}  // namespace zelto

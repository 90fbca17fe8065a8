#include "tether/ptpip/ptpip_pairing.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

TEST(PTPIPPairing, CodeDataReadsDigitValuesOrASCIIDigitsAndNothingElse) {
  struct Case {
    Bytes data;
    std::optional<std::string> code;
  };
  const std::vector<Case> cases{
      {{6, 0, 0, 0, 1, 2, 3, 4, 5, 6}, "123456"},
      {{6, 0, 0, 0, '1', '2', '3', '4', '5', '6'}, "123456"},
      {{3, 0, 0, 0, 1, 2, 0}, "120"},
      {{2, 0, 0, 0, 1, 2, 0xFF, 0xFF}, "12"},                   // trailing bytes are not part of it
      {{8, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9}, "99999999"},       // the longest code
      {{6, 0, 0, 0, 1, 2, 3, 4, 5}, std::nullopt},              // fewer bytes than N
      {{0, 0, 0, 0}, std::nullopt},                             // N = 0
      {{9, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::nullopt},  // N = 9
      {{0xFF, 0xFF, 0xFF, 0xFF, 1}, std::nullopt},              // N far beyond the data
      {{1, 0, 0}, std::nullopt},                                // shorter than the count
      {{}, std::nullopt},
      {{2, 0, 0, 0, 1, '2'}, std::nullopt},                     // values mixed with ASCII digits
      {{2, 0, 0, 0, 'A', '1'}, std::nullopt},                   // a letter
      {{1, 0, 0, 0, 10}, std::nullopt},                         // neither a value nor ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(PTPIPPairing::code(c.data), c.code) << hexBytes(c.data);
}

TEST(PTPIPPairing, CodeDataRoundTripsThroughTheReader) {
  EXPECT_EQ(PTPIPPairing::codeData(std::vector<std::uint8_t>{1, 2, 10, 3}), (Bytes{3, 0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(PTPIPPairing::code(PTPIPPairing::codeData(std::vector<std::uint8_t>{8, 0, 2, 7})), "8027");
  EXPECT_EQ(PTPIPPairing::code(PTPIPPairing::codeData(std::vector<std::uint8_t>{})), std::nullopt);
}

TEST(PTPIPPairing, TXTRecordReadsPairingModeAndSequence) {
  struct Case {
    PTPIPPairing::TXTRecord txt;
    std::optional<bool> mode;
    std::optional<std::string> seq;
  };
  const std::vector<Case> cases{
      {{{"Apps", " pair "}}, true, std::nullopt},
      {{{"apps", "\t$dsc\t"}, {"seq", "2"}}, false, "2"},
      {{{"APPS", "PAIRED"}, {"SEQ", " 7 "}}, std::nullopt, " 7 "},  // the sequence comes unchanged
      {{{"apps", ""}, {"seq", ""}}, std::nullopt, ""},
      {{{"apps", "PAIR\n"}}, std::nullopt, std::nullopt},            // a line break is no blank
      {{{"txtvers", "1"}}, std::nullopt, std::nullopt},
      {{{"apps", "$DSC"}, {"Apps", "PAIR"}}, false, std::nullopt},   // the exact key wins
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PTPIPPairing::advertisedPairingMode(c.txt), c.mode);
    EXPECT_EQ(PTPIPPairing::advertisedSequence(c.txt), c.seq);
  }
}

}  // namespace
}  // namespace zelto

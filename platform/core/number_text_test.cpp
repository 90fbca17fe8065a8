#include "platform/core/number_text.h"

#include <clocale>

#include <gtest/gtest.h>

namespace zelto {
namespace {

TEST(NumberText, FixedAndPointFormsIgnoreTheLocale) {
  // A locale with a decimal comma must not change the texts.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = previous ? previous : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(fixedText(5.6, 1), "5.6");
  EXPECT_EQ(fixedText(0.7, 1), "0.7");
  EXPECT_EQ(fixedText(-1.3, 1), "-1.3");
  EXPECT_EQ(fixedText(22.6, 0), "23");
  EXPECT_EQ(pointText(0.5), "0.5");
  EXPECT_EQ(pointText(1), "1.0");
  EXPECT_EQ(pointText(15), "15.0");
  EXPECT_EQ(pointText(8.0), "8.0");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace zelto

// tests/support/thrown.h: the error of type E that a call throws, for the
// tests of error cases that look at its case and values.
//
// When the call throws nothing the test fails and std::runtime_error leaves
// the test body; an error of another type passes through.
//
// Example:
//   const StoreError e = testing_support::thrown<StoreError>([&] { store.load(); });
//   EXPECT_EQ(e.kase, StoreError::Case::unreadable);
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>

namespace zelto::testing_support {

template <class E, class F>
E thrown(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "nothing thrown";
  throw std::runtime_error("expected an error");
}

}  // namespace zelto::testing_support

/*
 * Pins down what callers can observe of TetherError: its sentences, equality, fatal and transient
 * flags, log form and the mapping of foreign exceptions. Errors are built through the static
 * factories, since the constructor is private, and are compared with literals or with other
 * errors. The tests share no state, so their order does not matter.
 */
#include "tether/core/tether_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "platform/fs/fs_error.h"

namespace zelto {
namespace {

TEST(TetherError, MessagesPutThePayloadWhereTheSentenceSays) {
  // Each row holds the complete sentence, so a change of wording has to be made here too. The
  // first row also fixes the order of the numbers: 1000 expected and 600 got must read "600 of
  // 1000".
  const std::pair<TetherError, const char*> cases[] = {
      {TetherError::incompleteDownload(1000, 600),
       "A frame arrived incomplete (600 of 1000 bytes) and was discarded."},
      {TetherError::networkTimeout("GetObject"),
       "The camera did not answer in time (GetObject). Check that it is on, awake and on the "
       "same network, then retry."},
      {TetherError::pairingRequired(""), "The camera wants to be paired with this computer first. "},
      {TetherError::unsupported("live view"), "This camera or backend does not support live view."},
      {TetherError::diskFull("/x"), "The disk is full, so the frame could not be saved to /x."},
      {TetherError::destinationUnwritable("/x"), "Zelto cannot write to /x."},
      {TetherError::notConnected(), "No camera is connected."},
      {TetherError::cameraBusy(), "The camera is busy. Wait a moment and try again."}};
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.message(), text);
    EXPECT_STREQ(error.what(), text);
  }
  const std::string onCard = TetherError::wirelessDownloadBlocked(true).message();
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // sentence begins with this text. The options that follow are left open.
  EXPECT_EQ(onCard.rfind("This camera is blocking image downloads over Wi-Fi in this mode. The "
                         "photo was saved on the camera's card, so nothing is lost. Options: ", 0),
            0u);
  EXPECT_NE(TetherError::wirelessDownloadBlocked(false).message().find(
                "may be lost. Zelto will shoot to the card next time. Options: copy the card"),
            std::string::npos);
}

TEST(TetherError, EqualityByCaseAndPayload) {
  EXPECT_NE(TetherError::unsupported("live view"), TetherError::unsupported("remote shutter release"));
  EXPECT_EQ(TetherError::cameraBusy(), TetherError::cameraBusy());
  EXPECT_NE(TetherError::notConnected(), TetherError::cameraBusy());
  // Swapped numbers leave case and text equal, so this fails if operator== ignores both expected
  // and got.
  EXPECT_NE(TetherError::incompleteDownload(1, 2), TetherError::incompleteDownload(2, 1));
  EXPECT_NE(TetherError::wirelessDownloadBlocked(true), TetherError::wirelessDownloadBlocked(false));
}

TEST(TetherError, FatalTransientAndPlainText) {
  // Fatal and transient are separate questions: timedOut lets a series go on, yet is not worth an
  // immediate retry. Streaming plainText() names the loop element that failed.
  for (const auto& e : {TetherError::timedOut(), TetherError::cameraBusy(),
                        TetherError::networkTimeout("x"), TetherError::captureFailed("x")})
    EXPECT_FALSE(e.isFatalForShooting()) << e.plainText();
  for (const auto& e : {TetherError::noCard(), TetherError::unsupported("x"),
                        TetherError::notConnected(), TetherError::localNetworkDenied()})
    EXPECT_TRUE(e.isFatalForShooting()) << e.plainText();
  EXPECT_TRUE(TetherError::cameraBusy().isTransient());
  EXPECT_FALSE(TetherError::timedOut().isTransient());
  // A case without values must print no empty parentheses.
  EXPECT_EQ(TetherError::cameraBusy().plainText(), "cameraBusy");
  EXPECT_EQ(TetherError::captureFailed("x").plainText(), "captureFailed(\"x\")");
  EXPECT_EQ(TetherError::incompleteDownload(1000, 600).plainText(),
            "incompleteDownload(expected: 1000, got: 600)");
  EXPECT_EQ(TetherError::wirelessDownloadBlocked(true).plainText(), "wirelessDownloadBlocked(onCard: true)");
}

TEST(TetherError, WrapMapsForeignErrors) {
  // make_exception_ptr stores a copy under the argument's static type, so this generic lambda
  // keeps the concrete class and can carry even a plain int.
  auto wrap = [](auto e) { return TetherError::wrap(std::make_exception_ptr(e)); };
  EXPECT_EQ(wrap(TetherError::noCard()), TetherError::noCard());
  EXPECT_EQ(wrap(std::system_error(ENOSPC, std::generic_category())),
            TetherError::diskFull("the destination"));
  EXPECT_EQ(wrap(std::system_error(EROFS, std::generic_category())),
            TetherError::destinationUnwritable("the destination"));
  // The path "/x" does not survive wrapping; the result equals the one for a bare ENOSPC
  // system_error.
  EXPECT_EQ(wrap(FsError::fromErrno(ENOSPC, "write", "/x")), TetherError::diskFull("the destination"));
  EXPECT_EQ(wrap(std::runtime_error("socket closed")), TetherError::downloadFailed("socket closed"));
  // An int has no what() to describe it, so only the case is checked.
  EXPECT_EQ(wrap(42).kase, TetherError::Case::downloadFailed);
}

}  // namespace
}  // namespace zelto

#include "files/sidecar_file.h"

#include <gtest/gtest.h>

#include <future>

#include "files/xmp_sidecar.h"
#include "tests/support/named_pipe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// A rating write and a read of sidecars that are no regular file, or too
// long: both end at once, the write fails with a message that says why, and
// the name is left as it was (a pipe stays a pipe, a link stays a link).
TEST(SidecarFile, SpecialAndOversizedSidecarsAreLeftAlone) {
  TempDir dir;
  NamedPipe pipe(dir.path() / "IMG_1.xmp");
  fs::create_symlink("/dev/zero", dir.path() / "IMG_2.xmp");
  const std::string big(50 << 20, ' ');
  writeTestFile(dir.path() / "IMG_3.xmp", big);
  struct Case {
    const char* photo;
    const char* says;
    fs::file_type stays;
  };
  const Case cases[] = {{"IMG_1.CR2", "a named pipe, not a regular file", fs::file_type::fifo},
                        {"IMG_2.CR2", "a device, not a regular file", fs::file_type::symlink},
                        {"IMG_3.CR2", "larger than 16 MiB", fs::file_type::regular}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photo);
    const fs::path photo = dir.path() / c.photo;
    auto done = std::async(std::launch::async, [&] {
      return std::pair(XMPSidecar::read(photo), SidecarWriter().write({photo}, 3, std::nullopt, std::nullopt));
    });
    const bool ended = done.wait_for(testing_support::kWaitLimit) == std::future_status::ready;
    if (!ended) pipe.release();
    ASSERT_TRUE(ended) << "waited on the sidecar";
    const auto [values, failures] = done.get();
    EXPECT_FALSE(values);
    ASSERT_EQ(failures.count(photo), 1u);
    EXPECT_NE(failures.at(photo).find(c.says), std::string::npos) << failures.at(photo);
    EXPECT_EQ(fs::symlink_status(XMPSidecar::sidecarURL(photo)).type(), c.stays);
  }
  EXPECT_EQ(fs::file_size(dir.path() / "IMG_3.xmp"), big.size());
  EXPECT_EQ(XMPSidecar::leftAloneReason(dir.path() / "IMG_3.CR2"), "larger than 16 MiB");
  EXPECT_FALSE(XMPSidecar::leftAloneReason(dir.path() / "IMG_4.CR2")) << "no sidecar at all";
}

}  // namespace
}  // namespace zelto

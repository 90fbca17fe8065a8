// app/ingest/testing/card_fixture.h: a folder that looks like a mounted
// camera card, for the import windows' tests.
//
// Photos are copies of the installed CR2 sample in DCIM/100CANON, each
// given its capture time (and UTC offset) by exiftool and a distinct
// trailing byte run, so no two are duplicates unless asked for.
//
// Example:
//   CardFixture card(home / "EOS_DIGITAL");
//   card.addPhoto("2026:10:10 09:00:00");
//   card.addPhoto("2026:10:10 15:00:00", "+02:00", /*withJpeg=*/true);
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace zelto::testing {

class CardFixture {
 public:
  explicit CardFixture(std::filesystem::path root) : root_(std::move(root)) {
    std::filesystem::create_directories(folder());
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path folder() const { return root_ / "DCIM" / "100CANON"; }

  /// The next IMG_NNNN.CR2, dated `date` ("yyyy:MM:dd HH:mm:ss").
  std::filesystem::path addPhoto(const std::string& date, const std::string& offset = "", bool withJpeg = false) {
    char name[16];
    std::snprintf(name, sizeof name, "IMG_%04d", ++count_);
    const auto raw = folder() / (std::string(name) + ".CR2");
    std::filesystem::copy_file(ZELTO_CR2_SAMPLE, raw, std::filesystem::copy_options::overwrite_existing);
    std::string cmd = "exiftool -q -overwrite_original '-DateTimeOriginal=" + date + "'";
    if (!offset.empty()) cmd += " '-OffsetTimeOriginal=" + offset + "'";
    if (std::system((cmd + " '" + raw.string() + "' >/dev/null 2>&1").c_str()) != 0) {
      throw std::runtime_error("exiftool failed on " + raw.string());
    }
    std::ofstream(raw, std::ios::app) << "card-fixture-" << count_;
    if (withJpeg) std::ofstream(folder() / (std::string(name) + ".JPG")) << "jpeg of " << name;
    return raw;
  }

  /// The next IMG_NNNN.CR2 with the sample's own date, for tests where dates do not matter.
  std::filesystem::path addUndatedPhoto() {
    char name[16];
    std::snprintf(name, sizeof name, "IMG_%04d", ++count_);
    const auto raw = folder() / (std::string(name) + ".CR2");
    std::filesystem::copy_file(ZELTO_CR2_SAMPLE, raw, std::filesystem::copy_options::overwrite_existing);
    std::ofstream(raw, std::ios::app) << "card-fixture-" << count_;
    return raw;
  }

  /// A byte-for-byte second copy of `photo` in another camera folder.
  std::filesystem::path addDuplicate(const std::filesystem::path& photo) {
    const auto other = root_ / "DCIM" / "101CANON";
    std::filesystem::create_directories(other);
    std::filesystem::copy_file(photo, other / photo.filename());
    return other / photo.filename();
  }

 private:
  std::filesystem::path root_;
  int count_ = 0;
};

}  // namespace zelto::testing

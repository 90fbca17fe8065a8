// zelto_bracket_dngs: writes one exposure bracket of small CFA DNGs into a
// folder, one second apart, for the journeys.
//
// Usage: zelto_bracket_dngs [--no-preview] <folder> <width> <height> <shutter seconds>...
//   zelto_bracket_dngs ~/shoot 320 240 0.004 0.016 0.064
//   → IMG_0001.dng (10:00:00), IMG_0002.dng (10:00:01), IMG_0003.dng (10:00:02)
// With --no-preview the files hold no embedded preview.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "merge/testing/bracket_dng.h"

int main(int argc, char** argv) {
  const char* program = argv[0];
  const bool preview = !(argc > 1 && std::string_view(argv[1]) == "--no-preview");
  if (!preview) {
    --argc;
    ++argv;
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s [--no-preview] <folder> <width> <height> <shutter seconds>...\n", program);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  for (int i = 4; i < argc; ++i) {
    zelto::testing::BracketShot shot;
    shot.width = static_cast<std::uint32_t>(std::atoi(argv[2]));
    shot.height = static_cast<std::uint32_t>(std::atoi(argv[3]));
    shot.shutter = std::atof(argv[i]);
    shot.preview = preview;
    char date[32], name[32];
    std::snprintf(date, sizeof date, "2024:05:01 10:00:%02d", (i - 4) % 60);
    std::snprintf(name, sizeof name, "IMG_%04d.dng", i - 3);
    shot.dateTime = date;
    std::ofstream out(folder / name, std::ios::binary);
    out << zelto::testing::bracketDng(shot);
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
      return 1;
    }
  }
  return 0;
}

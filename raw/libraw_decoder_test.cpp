#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#pragma GCC diagnostic ignored "-Wunused-variable"
#include "raw/libraw_decoder.h"
#include "raw/platform_raw_decoder.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/temp_dir.h"
#include <gtest/gtest.h>
#include <iostream>
namespace zelto {
void dump(const RawMosaic& m) {
  std::cout << "usable " << m.isUsable() << " bayer " << m.isBayer << " " << m.width << "x" << m.height << " white " << m.whiteLevel << " nominal " << m.nominalWhiteLevel << " orient " << m.orientation << "\n cfa";
  for (int c : m.cfa) std::cout << " " << c; std::cout << " lr"; for (int c : m.libRawCFA) std::cout << " " << c;
  std::cout << " black"; for (float c : m.blackLevel) std::cout << " " << c;
  std::cout << "\n cfa6"; for (int c : m.cfa6) std::cout << " " << c; std::cout << " black6"; for (float c : m.blackLevel6) std::cout << " " << c;
  std::cout << "\n mul"; for (float c : m.cameraMultipliers) std::cout << " " << c; std::cout << " px0 " << (m.pixels.empty() ? -1 : m.pixels[0]) << "\n";
}
TEST(Probe, Fixtures) {
  TempDir dir;
  LibRawDecoder d;
  auto tryit = [&](const char* name, const std::string& bytes) {
    auto p = dir.path() / name; writeTestFile(p, bytes);
    std::cout << "== " << name << "\n";
    try { auto m = d.metadata(p); std::cout << "meta " << m.make << "|" << m.model << " " << m.width << "x" << m.height << " o" << m.orientation << " date " << m.captureDate.has_value() << "\n"; } catch (const std::exception& e) { std::cout << "meta err " << e.what() << "\n"; }
    try { dump(d.mosaic(p)); } catch (const std::exception& e) { std::cout << "mosaic err " << e.what() << "\n"; }
    try { auto pr = d.embeddedPreview(p); std::cout << "preview " << (int)pr.format << " " << pr.width << "x" << pr.height << " " << pr.data.size() << "\n"; } catch (const std::exception& e) { std::cout << "prev err " << e.what() << "\n"; }
    try { auto im = d.decode(p); std::cout << "decode " << im.width << "x" << im.height << " " << im.rgb16.size() << "\n"; } catch (const std::exception& e) { std::cout << "decode err " << e.what() << "\n"; }
  };
  DngOptions o; tryit("rggb.dng", makeDng(o));
  o.cfa = {1,0,2,1}; o.blackLevel = {512}; o.whiteLevel = 16383; o.orientation = 8; o.dateTime = "2024:05:06 07:08:09"; tryit("grbg.dng", makeDng(o));
  DngOptions b; b.blackRepeat = {2,2}; b.blackLevel = {500, 510, 520, 530}; b.activeArea = std::array<uint32_t,4>{2, 4, 30, 32}; b.previews = {{32, 24}, {64, 48}}; b.asShotNeutral = {}; tryit("black.dng", makeDng(b));
  DngOptions x; x.width = 36; x.height = 36; x.cfaRepeat = {6,6}; x.cfa = {1,1,0,1,1,2, 1,1,2,1,1,0, 2,0,1,0,2,1, 1,1,2,1,1,0, 1,1,0,1,1,2, 0,2,1,2,0,1}; tryit("xtrans.dng", makeDng(x));
  tryit("plain.tif", makeRgbTiff(8, 8));
  auto j = makeJpeg(16, 16); tryit("photo.NEF", std::string(j.begin(), j.end()));
  tryit("empty.cr2", "");
  std::string t = makeDng(o); tryit("trunc.dng", t.substr(0, t.size() / 2));
  DngOptions h; h.width = 60000; h.height = 60000; h.pixels = {}; 
  TiffIfd ifd; // huge declared size with tiny strip
  std::string small = makeDng(DngOptions{});
  tryit("missing.dng", ""); std::filesystem::remove(dir.path()/"missing.dng");
  try { d.metadata(dir.path()/"missing.dng"); } catch (const std::exception& e) { std::cout << "missing " << e.what() << "\n"; }
  tryit("gpr.gpr", readTestFile(ZELTO_SAMPLES_DIR "/GoPro_HERO6_GOPR0024.GPR"));
  PlatformRawDecoder a;
  for (auto n : {"rggb.dng", "grbg.dng", "black.dng", "photo.NEF", "plain.tif"}) {
    auto p = dir.path() / n;
    try { auto m = a.metadata(p); std::cout << "alt meta " << n << " " << m.make << " " << m.width << "x" << m.height << "\n"; } catch (const std::exception& e) { std::cout << "alt meta err " << e.what() << "\n"; }
    try { auto pr = a.embeddedPreview(p); std::cout << "alt prev " << pr.width << "x" << pr.height << "\n"; } catch (const std::exception& e) { std::cout << "alt prev err " << e.what() << "\n"; }
    try { auto im = a.decode(p); std::cout << "alt decode " << im.width << "x" << im.height << "\n"; } catch (const std::exception& e) { std::cout << "alt decode err " << e.what() << "\n"; }
  }
}
}

// Mutated sidecars: readers give values or nothing, the writer merges or
// fails with SidecarError and leaves the file as it was.
#include <gtest/gtest.h>

#include "files/xmp_sidecar.h"
#include "tests/support/mutation_fuzz.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

TEST(XmpFuzz, MutatedSidecarsReadAndMergeCleanly) {
  TempDir dir;
  const auto photo = dir.path() / "f.nef";
  const auto sidecar = dir.path() / "f.xmp";
  const std::string seed =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' photoshop:City='Lyon'>"
      "<dc:subject xmlns:dc='http://purl.org/dc/elements/1.1/'><rdf:Bag><rdf:li>cat</rdf:li></rdf:Bag></dc:subject>"
      "</rdf:Description><rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
      "<xmp:Rating>2</xmp:Rating><xmp:Label>Red</xmp:Label></rdf:Description>"
      "</rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
  SidecarWriter writer;
  std::size_t run = 0;
  fuzz::run("xmp", {seed}, 1500, [&](const std::string& in) {
    writeTestFile(sidecar, in);
    (void)XMPSidecar::read(photo);
    (void)XMPSidecar::readPlace(photo);
    if (++run % 4 != 0) return;  // merging is the slower path
    const auto failures = writer.write({photo}, 3, Flag::pick, ColorLabel::blue);
    if (failures.empty()) {
      EXPECT_EQ(XMPSidecar::read(photo), (XMPSidecar::Values{3, Flag::pick, ColorLabel::blue}));
      // Writing the same values again changes no byte.
      const std::string once = readTestFile(sidecar);
      EXPECT_TRUE(writer.write({photo}, 3, Flag::pick, ColorLabel::blue).empty());
      EXPECT_EQ(readTestFile(sidecar), once);
    } else {
      EXPECT_EQ(readTestFile(sidecar), in);
    }
  });
}

}  // namespace
}  // namespace zelto

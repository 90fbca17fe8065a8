#include "files/xmp_sidecar.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using XMPSidecar::Values;

std::string packet(const std::string& attrs, const std::string& children = "",
                   const std::string& extraNs = "") {
  return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" " +
         extraNs + " " + attrs + ">" + children +
         "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

TEST(XmpSidecarTest, SidecarNames) {
  EXPECT_EQ(XMPSidecar::sidecarURL("/p/IMG_0001.CR3"), "/p/IMG_0001.xmp");
  EXPECT_EQ(XMPSidecar::sidecarURL("/p/IMG_0001.JPG"), "/p/IMG_0001.xmp");
  EXPECT_EQ(XMPSidecar::sidecarURL("/p/IMG_0001"), "/p/IMG_0001.xmp");
}

TEST(XmpSidecarTest, ReadsValuesInEitherForm) {
  TempDir dir;
  const auto photo = dir.path() / "IMG_1.CR2";
  struct Case {
    std::string xml;
    std::optional<Values> want;
  };
  const std::vector<Case> cases = {
      {packet("xmp:Rating=\"3\" xmp:Label=\"RED\""), Values{3, std::nullopt, ColorLabel::red}},
      {packet("", "<xmp:Rating>4</xmp:Rating>"), Values{4, std::nullopt, std::nullopt}},
      {packet("xmp:Rating=\" 3\" xmp:Label=\"Orange\""), Values{std::nullopt, std::nullopt, ColorLabel::none}},
      {packet("xmp:Rating=\"3.0\""), Values{}},
      {packet("xmp:Rating=\"-1\""), Values{0, std::nullopt, std::nullopt}},
      {packet("xmp:Rating=\"+5\" zt:Flag=\"pick\"", "", "xmlns:zt=\"http://ns.zelto.app/xmp/1.0/\""),
       Values{5, Flag::pick, std::nullopt}},
      {packet("zt:Flag=\"Pick\"", "", "xmlns:zt=\"http://ns.zelto.app/xmp/1.0/\""), Values{}},
      // The prefix is whatever the document binds to the namespace.
      {packet("q:Rating=\"2\"", "", "xmlns:q=\"http://ns.adobe.com/xap/1.0/\""), Values{2, std::nullopt, std::nullopt}},
      {packet("other:Rating=\"2\"", "", "xmlns:other=\"urn:elsewhere\""), Values{}},
      {"not xml at all", std::nullopt},
      {"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>", std::nullopt},
  };
  for (const auto& c : cases) {
    writeTestFile(dir.path() / "IMG_1.xmp", c.xml);
    EXPECT_EQ(XMPSidecar::read(photo), c.want) << c.xml;
  }
  fs::remove(dir.path() / "IMG_1.xmp");
  EXPECT_FALSE(XMPSidecar::read(photo));
}

TEST(XmpSidecarTest, VariantNamespaceAndEntityBomb) {
  TempDir dir;
  const auto photo = dir.path() / "a.nef";
  std::string variant = packet("", "", "xmlns:v=\"http://ns.adobe.com/xmp/1.0/\" v:Rating=\"4\"");
  writeTestFile(dir.path() / "a.xmp", variant);
  EXPECT_EQ(XMPSidecar::read(photo)->rating, 4);
  SidecarWriter writer;
  EXPECT_TRUE(writer.write({photo}, std::nullopt, Flag::reject, std::nullopt).empty());
  const auto after = readTestFile(dir.path() / "a.xmp");
  EXPECT_EQ(after.find("ns.adobe.com/xmp/1.0"), std::string::npos);
  EXPECT_EQ(XMPSidecar::read(photo), (Values{4, Flag::reject, std::nullopt}));

  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]>" +
      packet("xmp:Rating=\"&lol2;\"");
  writeTestFile(dir.path() / "a.xmp", bomb);
  EXPECT_FALSE(XMPSidecar::read(photo));
  auto failures = writer.write({photo}, 3, std::nullopt, std::nullopt);
  EXPECT_EQ(failures.size(), 1u);
  EXPECT_EQ(readTestFile(dir.path() / "a.xmp"), bomb);
}

TEST(XmpSidecarTest, WriteCreatesMergesAndKeepsForeignProperties) {
  TempDir dir;
  const auto photo = dir.path() / "IMG_0001.CR3";
  SidecarWriter writer;
  EXPECT_TRUE(writer.write({photo}, 3, std::nullopt, std::nullopt).empty());
  EXPECT_EQ(XMPSidecar::read(photo), (Values{3, std::nullopt, std::nullopt}));
  EXPECT_NE(readTestFile(dir.path() / "IMG_0001.xmp").find("xmlns:zt="), std::string::npos);
  // The photo itself is never created or touched.
  EXPECT_FALSE(fs::exists(photo));

  const std::string foreign = packet(
      "xmp:Label=\"Blue\" dc:format=\"image/x-canon-cr3\"",
      "<xmp:Rating>4</xmp:Rating><dc:subject><rdf:Bag><rdf:li>cat</rdf:li></rdf:Bag></dc:subject>"
      "<!-- keep me -->",
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"");
  writeTestFile(dir.path() / "IMG_0001.xmp",
                foreign.substr(0, foreign.find("</rdf:RDF>")) +
                    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                    "xmp:Rating=\"1\"/>" +
                    foreign.substr(foreign.find("</rdf:RDF>")));
  EXPECT_TRUE(writer.write({photo}, 9, std::nullopt, ColorLabel::none).empty());
  EXPECT_EQ(XMPSidecar::read(photo), (Values{5, std::nullopt, std::nullopt}));
  const auto text = readTestFile(dir.path() / "IMG_0001.xmp");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str(), pugi::parse_default | pugi::parse_pi | pugi::parse_comments));
  auto descs = doc.select_nodes("//rdf:Description");
  ASSERT_EQ(descs.size(), 2u);
  auto first = descs[0].node();
  EXPECT_STREQ(first.attribute("xmp:Rating").value(), "5");
  EXPECT_FALSE(first.child("xmp:Rating"));  // element form gone
  EXPECT_FALSE(first.attribute("xmp:Label"));
  EXPECT_STREQ(first.attribute("dc:format").value(), "image/x-canon-cr3");
  EXPECT_STREQ(first.child("dc:subject").child("rdf:Bag").child("rdf:li").text().get(), "cat");
  EXPECT_STREQ(descs[1].node().attribute("xmp:Rating").value(), "1");
  EXPECT_NE(text.find("keep me"), std::string::npos);
  EXPECT_NE(text.find("<?xpacket end"), std::string::npos);

  // Flag only: rating stays; flag none is written, not removed.
  writer.write({photo}, std::nullopt, Flag::none, std::nullopt);
  EXPECT_EQ(XMPSidecar::read(photo), (Values{5, Flag::none, std::nullopt}));
}

TEST(XmpSidecarTest, BadSidecarsFailAloneAndStayUnchanged) {
  TempDir dir;
  writeTestFile(dir.path() / "bad.xmp", "");
  writeTestFile(dir.path() / "nodesc.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  SidecarWriter writer;
  auto failures = writer.write({dir.path() / "bad.cr2", dir.path() / "good.cr2", dir.path() / "nodesc.cr2"},
                               2, std::nullopt, std::nullopt);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[dir.path() / "nodesc.cr2"], "no rdf:Description in nodesc.xmp");
  EXPECT_EQ(readTestFile(dir.path() / "bad.xmp"), "");
  EXPECT_EQ(XMPSidecar::read(dir.path() / "good.cr2")->rating, 2);
}

TEST(XmpSidecarTest, ReadsPlaceFields) {
  TempDir dir;
  const auto photo = dir.path() / "p.dng";
  writeTestFile(dir.path() / "p.xmp",
                packet("", "<photoshop:City>  Lyon \n</photoshop:City><Iptc4xmpCore:Location> </Iptc4xmpCore:Location>",
                       "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
                       "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\""));
  LocationReader::PlaceFields want;
  want.city = "Lyon";
  EXPECT_EQ(XMPSidecar::readPlace(photo), want);
  writeTestFile(dir.path() / "p.xmp", packet("", "<photoshop:City> </photoshop:City>",
                                             "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\""));
  EXPECT_FALSE(XMPSidecar::readPlace(photo));
}

}  // namespace
}  // namespace zelto

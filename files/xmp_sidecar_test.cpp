/*
 * Drives the sidecar readers and `SidecarWriter` through real files in a temporary folder. A test
 * writes raw XML as "<stem>.xmp", passes a photo path of the same stem to read, readPlace, write
 * or update, and compares the values, the error text or the bytes left on disk. The photo need not
 * exist, since its path just names the sidecar. `packet` builds most inputs, while
 * `namespaceFault`, exiftool, xmllint and Python's expat judge the output independently of our
 * reader. Steps within a test build on the file the previous step left, so their order matters.
 */
#include "files/xmp_sidecar.h"
#include "files/sidecar_file.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using XMPSidecar::Values;

// Pastes its arguments unescaped into a packet with a single rdf:Description: `extraNs` and
// `attrs` into the start tag, `children` between the tags. That lets a test build broken XML on
// purpose. The prefix xmp is already bound here, so a second xmlns:xmp in `extraNs` would be a
// duplicate attribute; tests that need xmp bound elsewhere first cut out or replace this
// declaration.
std::string packet(const std::string& attrs, const std::string& children = "",
                   const std::string& extraNs = "") {
  // All text up to and including the xmp declaration is the same whatever the arguments are. Tests
  // rely on this when they search packet("", "", "") for an offset and then edit another packet at
  // that offset.
  return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" " +
         extraNs + " " + attrs + ">" + children +
         "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// The extension is replaced, not appended to, so IMG_0001.CR3 and IMG_0001.JPG share one sidecar
// and with it one rating. A name without an extension simply gains ".xmp".
TEST(XmpSidecarTest, SidecarNames) {
  EXPECT_EQ(XMPSidecar::sidecarURL("/p/IMG_0001.CR3"), "/p/IMG_0001.xmp");
  EXPECT_EQ(XMPSidecar::sidecarURL("/p/IMG_0001.JPG"), "/p/IMG_0001.xmp");
  EXPECT_EQ(XMPSidecar::sidecarURL("/p/IMG_0001"), "/p/IMG_0001.xmp");
}

TEST(XmpSidecarTest, ReadsValuesInEitherForm) {
  TempDir dir;
  const auto photo = dir.path() / "IMG_1.CR2";
  // An empty `want` means no readable description at all; `Values{}` means a description was found
  // but held no usable value. The cases depend on that difference.
  struct Case {
    std::string xml;
    std::optional<Values> want;
  };
  // A rating has to be a whole signed integer with nothing around it: "+5" gives 5, while " 3" and
  // "3.0" give no rating. Out-of-range numbers are clamped, so -1 becomes 0. Labels match in any
  // letter case ("RED" is red) and an unknown one such as "Orange" reads as none, which is still a
  // present value. The flag is case-sensitive: "pick" counts, "Pick" is ignored.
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
  // All cases overwrite the same sidecar, so a reader that answered from an earlier case's content
  // would fail here.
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
  // The rating is bound to the variant URI under the prefix v, passed together with its
  // declaration in `extraNs`.
  std::string variant = packet("", "", "xmlns:v=\"http://ns.adobe.com/xmp/1.0/\" v:Rating=\"4\"");
  writeTestFile(dir.path() / "a.xmp", variant);
  EXPECT_EQ(XMPSidecar::read(photo)->rating, 4);
  SidecarWriter writer;
  // Just the flag is given, yet the write also moves the existing rating to the standard URI: the
  // variant URI is gone from the file afterwards and the rating still reads as 4.
  EXPECT_TRUE(writer.write({photo}, std::nullopt, Flag::reject, std::nullopt).empty());
  const auto after = readTestFile(dir.path() / "a.xmp");
  EXPECT_EQ(after.find("ns.adobe.com/xmp/1.0"), std::string::npos);
  EXPECT_EQ(XMPSidecar::read(photo), (Values{4, Flag::reject, std::nullopt}));

  // Expanding lol2 would turn eight references into 24 characters. The document type declaration
  // alone is enough for a refusal, so the expansion is never reached.
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]>" +
      packet("xmp:Rating=\"&lol2;\"");
  writeTestFile(dir.path() / "a.xmp", bomb);
  EXPECT_FALSE(XMPSidecar::read(photo));
  // The reader stays silent about the refused file, but the writer has to report it, or the caller
  // would believe the rating was saved. The byte comparison that follows shows that nothing was
  // expanded or rewritten.
  auto failures = writer.write({photo}, 3, std::nullopt, std::nullopt);
  EXPECT_EQ(failures.size(), 1u);
  EXPECT_EQ(readTestFile(dir.path() / "a.xmp"), bomb);
}

TEST(XmpSidecarTest, WriteCreatesMergesAndKeepsForeignProperties) {
  TempDir dir;
  const auto photo = dir.path() / "IMG_0001.CR3";
  SidecarWriter writer;
  // Neither photo nor sidecar exists yet, so the merge starts from the empty packet. The zt prefix
  // is declared in the new file even though no flag was given.
  EXPECT_TRUE(writer.write({photo}, 3, std::nullopt, std::nullopt).empty());
  EXPECT_EQ(XMPSidecar::read(photo), (Values{3, std::nullopt, std::nullopt}));
  EXPECT_NE(readTestFile(dir.path() / "IMG_0001.xmp").find("xmlns:zt="), std::string::npos);
  // The photo itself is never created or touched.
  EXPECT_FALSE(fs::exists(photo));

  // The two owned properties come in different forms here, the label as an attribute and the
  // rating as a child element, so the write has to handle both. The dc properties and the comment
  // belong to others and must survive.
  const std::string foreign = packet(
      "xmp:Label=\"Blue\" dc:format=\"image/x-canon-cr3\"",
      "<xmp:Rating>4</xmp:Rating><dc:subject><rdf:Bag><rdf:li>cat</rdf:li></rdf:Bag></dc:subject>"
      "<!-- keep me -->",
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"");
  // Splices a second description with its own rating of 1 in front of the closing rdf:RDF tag. If
  // the write left that rating in place, readers that take the last value would disagree with
  // ours.
  writeTestFile(dir.path() / "IMG_0001.xmp",
                foreign.substr(0, foreign.find("</rdf:RDF>")) +
                    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                    "xmp:Rating=\"1\"/>" +
                    foreign.substr(foreign.find("</rdf:RDF>")));
  // The rating 9 is clamped to 5. `ColorLabel::none` removes the label property instead of storing
  // an empty one, so the label reads back as absent.
  EXPECT_TRUE(writer.write({photo}, 9, std::nullopt, ColorLabel::none).empty());
  EXPECT_EQ(XMPSidecar::read(photo), (Values{5, std::nullopt, std::nullopt}));
  const auto text = readTestFile(dir.path() / "IMG_0001.xmp");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str(), pugi::parse_default | pugi::parse_pi | pugi::parse_comments));
  // pugixml does not resolve namespaces, so this matches the literal name rdf:Description. That
  // works because both descriptions were written with the rdf prefix.
  auto descs = doc.select_nodes("//rdf:Description");
  ASSERT_EQ(descs.size(), 2u);
  auto first = descs[0].node();
  EXPECT_STREQ(first.attribute("xmp:Rating").value(), "5");
  EXPECT_FALSE(first.child("xmp:Rating"));  // element form gone
  EXPECT_FALSE(first.attribute("xmp:Label"));
  EXPECT_STREQ(first.attribute("dc:format").value(), "image/x-canon-cr3");
  EXPECT_STREQ(first.child("dc:subject").child("rdf:Bag").child("rdf:li").text().get(), "cat");
  EXPECT_FALSE(descs[1].node().attribute("xmp:Rating"));  // owned properties stand once
  EXPECT_NE(text.find("keep me"), std::string::npos);
  EXPECT_NE(text.find("<?xpacket end"), std::string::npos);

  // Flag only: rating stays; flag none is written, not removed.
  writer.write({photo}, std::nullopt, Flag::none, std::nullopt);
  EXPECT_EQ(XMPSidecar::read(photo), (Values{5, Flag::none, std::nullopt}));
}

TEST(XmpSidecarTest, BadSidecarsFailAloneAndStayUnchanged) {
  TempDir dir;
  // An empty file is not treated like a missing one. A missing sidecar starts from the empty
  // packet, while this one is refused and must still be empty afterwards.
  writeTestFile(dir.path() / "bad.xmp", "");
  writeTestFile(dir.path() / "nodesc.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  SidecarWriter writer;
  // The good photo stands between two bad ones, so the result shows that a failure neither stops
  // the photos after it nor undoes those before it.
  auto failures = writer.write({dir.path() / "bad.cr2", dir.path() / "good.cr2", dir.path() / "nodesc.cr2"},
                               2, std::nullopt, std::nullopt);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[dir.path() / "nodesc.cr2"], "no rdf:Description in nodesc.xmp");
  EXPECT_EQ(readTestFile(dir.path() / "bad.xmp"), "");
  EXPECT_EQ(XMPSidecar::read(dir.path() / "good.cr2")->rating, 2);

  // An encoding that cannot be read, or bytes that are not text in the
  // declared one, fail the same way and leave the file as it was.
  for (const std::string& odd : {"<?xml version=\"1.0\" encoding=\"X-NO-SUCH\"?>" + packet("xmp:Rating=\"4\""),
                                 "<?xml version=\"1.0\" encoding=\"../lib/x\"?>" + packet("xmp:Rating=\"4\""),
                                 "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" + packet("xmp:Label=\"\x81\"")}) {
    SCOPED_TRACE(odd);
    // The second case puts a path where an encoding name belongs, and it must fail like any
    // unknown name. In the third, 0x81 begins a two-byte Shift_JIS character, but the quote after
    // it (0x22) cannot be a second byte, so the text does not fit its declared encoding.
    writeTestFile(dir.path() / "odd.xmp", odd);
    EXPECT_FALSE(XMPSidecar::read(dir.path() / "odd.cr2"));
    failures = writer.write({dir.path() / "odd.cr2"}, 2, std::nullopt, std::nullopt);
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(readTestFile(dir.path() / "odd.xmp"), odd);
  }
  // ASCII declared is read as it stands and written back declaring UTF-8.
  writeTestFile(dir.path() / "ascii.xmp", "<?xml version='1.0' encoding='US-ASCII'?>" + packet("xmp:Rating=\"4\""));
  EXPECT_EQ(XMPSidecar::read(dir.path() / "ascii.cr2")->rating, 4);
  EXPECT_TRUE(writer.write({dir.path() / "ascii.cr2"}, 1, std::nullopt, std::nullopt).empty());
  EXPECT_TRUE(readTestFile(dir.path() / "ascii.xmp").starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

// Place texts are trimmed, and what is blank after trimming counts as absent: "  Lyon \n" gives
// "Lyon", and a location of one space gives nothing. With no field left, readPlace returns nothing
// at all, not an empty `PlaceFields`.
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

// With 100,000 nested elements, code that recursed once per level could exhaust the stack and take
// down the whole test program, so the depth has to be checked without recursion. Readers answer
// with nothing, the writer reports the limit in its error, and the file keeps its bytes.
TEST(XmpSidecarTest, DeepNestingIsRefusedWithoutRecursing) {
  TempDir dir;
  const auto photo = dir.path() / "deep.nef";
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 100000; ++i) deep += "</a>";
  const std::string text = packet("xmp:Rating=\"2\"", deep);
  writeTestFile(dir.path() / "deep.xmp", text);
  EXPECT_FALSE(XMPSidecar::read(photo));
  EXPECT_FALSE(XMPSidecar::readPlace(photo));
  SidecarWriter writer;
  auto failures = writer.write({photo}, 3, std::nullopt, std::nullopt);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures.begin()->second.find("nested deeper than"), std::string::npos);
  EXPECT_EQ(readTestFile(dir.path() / "deep.xmp"), text);
  // Structures as deep as real sidecars have are fine.
  std::string nested;
  // Forty levels plus the three wrapping elements of the packet make 43, which must stay below the
  // limit.
  for (int i = 0; i < 40; ++i) nested += "<a>";
  for (int i = 0; i < 40; ++i) nested += "</a>";
  writeTestFile(dir.path() / "deep.xmp", packet("xmp:Rating=\"2\"", nested));
  EXPECT_EQ(XMPSidecar::read(photo)->rating, 2);
}

// No time is measured. A lookup that scans all bindings for each name shows up as a test that
// takes minutes to finish.
TEST(XmpSidecarTest, WideAndNestedSidecarsReadAndWriteInLinearTime) {
  TempDir dir;
  const auto photo = dir.path() / "wide.nef";
  // Thousands of bindings and attributes on one description, thousands of
  // children and a 200-deep chain: quadratic prefix lookups take minutes.
  std::string ns, attrs, children, chain;
  // Each of the 20,000 prefixes is declared on the description and used by one attribute and one
  // child. Resolving those 40,000 names by scanning the declarations would cost up to 800 million
  // comparisons.
  for (int i = 0; i < 20000; ++i) {
    const std::string p = "n" + std::to_string(i);
    ns += " xmlns:" + p + "=\"urn:n" + std::to_string(i) + "\"";
    attrs += " " + p + ":v=\"" + std::to_string(i) + "\"";
    children += "<" + p + ":c>x</" + p + ":c>";
  }
  // Each level declares a further prefix, so the innermost element has 200 more bindings in scope
  // than the description. Copying all bindings at each level would be costly here; the chain is
  // repeated 20 times, which makes 4,000 such elements.
  for (int i = 0; i < 200; ++i) chain += "<b xmlns:k" + std::to_string(i) + "=\"urn:k\">";
  for (int i = 0; i < 200; ++i) chain += "</b>";
  std::string chains;
  for (int i = 0; i < 20; ++i) chains += chain;
  writeTestFile(dir.path() / "wide.xmp", packet(attrs + " xmp:Rating=\"4\"", children + chains, ns));
  EXPECT_EQ(XMPSidecar::read(photo)->rating, 4);
  SidecarWriter writer;
  EXPECT_TRUE(writer.write({photo}, 1, Flag::pick, std::nullopt).empty());
  EXPECT_EQ(XMPSidecar::read(photo), (Values{1, Flag::pick, std::nullopt}));
  const auto before = packet(attrs + " xmp:Rating=\"4\"", children + chains, ns).size();
  // The spare 200 bytes cover the flag and its namespace declaration but no growth per element: a
  // single extra byte for each of the 24,000 children and chain elements would break the limit.
  EXPECT_LT(readTestFile(dir.path() / "wide.xmp").size(), before + 200);
}

TEST(XmpSidecarTest, EveryDescriptionIsReadAndOwnedPropertiesStandOnce) {
  TempDir dir;
  const auto photo = dir.path() / "x.nef";
  // The layout exiftool writes: one description per namespace.
  const std::string exiftoolStyle =
      "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
      "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='Image::ExifTool 12.57'>\n"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n\n"
      " <rdf:Description rdf:about=''\n  xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'>\n"
      "  <photoshop:City>Lyon</photoshop:City>\n </rdf:Description>\n\n"
      " <rdf:Description rdf:about=''\n  xmlns:xmp='http://ns.adobe.com/xap/1.0/'>\n"
      "  <xmp:Rating>2</xmp:Rating>\n  <xmp:Label>Red</xmp:Label>\n </rdf:Description>\n"
      " <rdf:Description rdf:about='' xmlns:b='http://ns.adobe.com/xap/1.0/' b:Rating='1'/>\n"
      "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
  // Rating and label stand in the second description, the city in the first, and the third holds a
  // rating of 1 under another prefix for the same URI. The readers gather values across
  // descriptions, and for a property given twice the first in document order wins, so the rating
  // is 2.
  writeTestFile(dir.path() / "x.xmp", exiftoolStyle);
  EXPECT_EQ(XMPSidecar::read(photo), (Values{2, std::nullopt, ColorLabel::red}));
  EXPECT_EQ(XMPSidecar::readPlace(photo)->city, "Lyon");

  SidecarWriter writer;
  EXPECT_TRUE(writer.write({photo}, 4, std::nullopt, ColorLabel::none).empty());
  const auto text = readTestFile(dir.path() / "x.xmp");
  EXPECT_EQ(XMPSidecar::read(photo), (Values{4, std::nullopt, std::nullopt}));  // label removed
  EXPECT_EQ(XMPSidecar::readPlace(photo)->city, "Lyon");
  // Counts the bare word, so a rating under any prefix would be found, the former b:Rating
  // included. An element form would count twice, once per tag; one match therefore also shows that
  // the rating was written as an attribute.
  std::size_t ratings = 0;
  for (auto p = text.find("Rating"); p != std::string::npos; p = text.find("Rating", p + 1)) ++ratings;
  EXPECT_EQ(ratings, 1u) << text;
  EXPECT_EQ(text.find("Label"), std::string::npos) << text;

  // A description nested in an owned property's element goes with it,
  // its own owned properties included.
  writeTestFile(dir.path() / "x.xmp",
                packet("", "<xmp:Rating><rdf:Description><xmp:Rating>1</xmp:Rating><xmp:Label>Red</xmp:Label>"
                           "</rdf:Description></xmp:Rating>"));
  EXPECT_TRUE(writer.write({photo}, 3, std::nullopt, ColorLabel::blue).empty());
  EXPECT_EQ(XMPSidecar::read(photo), (Values{3, std::nullopt, ColorLabel::blue}));
  // The search text has no attributes, so it matches just the nested description; the outer one
  // carries rdf:about and is not found.
  EXPECT_EQ(readTestFile(dir.path() / "x.xmp").find("<rdf:Description>"), std::string::npos);
}

TEST(XmpSidecarTest, ForeignPrefixesKeepTheirMeaning) {
  TempDir dir;
  const auto photo = dir.path() / "f.nef";
  // "xmp" bound elsewhere and used by a foreign attribute.
  writeTestFile(dir.path() / "f.xmp",
                packet("xmp:Thing=\"keep\"", "", "").replace(
                    packet("", "", "").find("xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""),
                    std::string("xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"").size(),
                    "xmlns:xmp=\"urn:other\""));
  SidecarWriter writer;
  // xmp already means urn:other here. Rebinding it would change the meaning of xmp:Thing, so the
  // rating has to go under a different prefix bound to the XMP URI, and the reader has to find it
  // by URI, not by the usual prefix.
  EXPECT_TRUE(writer.write({photo}, 3, Flag::pick, std::nullopt).empty());
  const auto text = readTestFile(dir.path() / "f.xmp");
  EXPECT_NE(text.find("xmlns:xmp=\"urn:other\""), std::string::npos) << text;
  EXPECT_NE(text.find("xmp:Thing=\"keep\""), std::string::npos);
  EXPECT_EQ(XMPSidecar::read(photo), (Values{3, Flag::pick, std::nullopt}));
}

// What a namespace-aware XML reader refuses: an element with two
// attributes of one name, or two that name one property once their
// prefixes are resolved. Returns the first fault found, empty when none.
std::string namespaceFault(const std::string& xml) {
  pugi::xml_document doc;
  // pugixml accepts an element with the same attribute twice and does not resolve prefixes, so
  // loading successfully proves little; the walker below makes those two checks.
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_pi | pugi::parse_comments)) {
    return "not XML";
  }
  std::string fault;
  struct Walker : pugi::xml_tree_walker {
    std::string* fault;
    // Climbs from the element towards the root and takes the first declaration it meets, so an
    // inner binding hides an outer one. The loop ends at the document node, which is not an
    // element.
    static std::string uriOf(pugi::xml_node scope, std::string_view prefix) {
      const std::string attr = "xmlns:" + std::string(prefix);
      for (pugi::xml_node n = scope; n && n.type() == pugi::node_element; n = n.parent()) {
        if (auto a = n.attribute(attr.c_str())) return a.value();
      }
      // An undeclared prefix gets a stand-alone text that no real URI equals. Two attributes with
      // the same undeclared prefix and local name still collide, while others stay apart.
      return "(unbound " + std::string(prefix) + ")";
    }
    bool for_each(pugi::xml_node& node) override {
      if (node.type() != pugi::node_element) return true;
      // Both sets start empty for each element, since the same property on two different elements
      // is no duplicate.
      std::set<std::string> names, expanded;
      for (pugi::xml_attribute a : node.attributes()) {
        const std::string_view name = a.name();
        if (!names.insert(std::string(name)).second) *fault = "attribute " + std::string(name) + " twice";
        const auto colon = name.find(':');
        // An attribute without a prefix belongs to no namespace, and declarations are not
        // properties, so neither takes part in the second check.
        if (colon == std::string_view::npos || name.starts_with("xmlns")) continue;
        const std::string key = uriOf(node, name.substr(0, colon)) + std::string(name.substr(colon + 1));
        if (!expanded.insert(key).second) *fault = "property " + key + " twice";
      }
      // Returning false ends pugixml's traversal, so the walk stops at the first element with a
      // fault.
      return fault->empty();
    }
  } walker;
  // Must be set before `traverse`, because `for_each` writes through this pointer without a check.
  walker.fault = &fault;
  doc.traverse(walker);
  return fault;
}

TEST(XmpSidecarTest, WritesValidXmlAndASecondWriteChangesNoByte) {
  const std::string ours = "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"";
  struct Case {
    const char* name;
    std::string xml;
    std::vector<std::string> kept;  // texts the write must leave in the file
  };
  // Takes the XML by value and drops the packet's own xmp declaration. The text must contain that
  // declaration, since `replace` throws when `find` has come up empty.
  auto without = [&](std::string xml) { return xml.replace(xml.find(ours), ours.size(), ""); };
  // Each case makes it hard to choose a prefix for our properties: the URI already bound under
  // another name, bound higher up or just on the property element, or bound in a way no attribute
  // can use. In the ancestor case the two replacements may use offsets from an untouched packet,
  // because the second one edits text in front of the first.
  const std::vector<Case> cases = {
      {"no sidecar", "", {}},
      {"foreign prefix bound to our URI",
       without(packet("", "<ap:Rating>2</ap:Rating><ap:Label>Red</ap:Label>", "xmlns:ap=\"http://ns.adobe.com/xap/1.0/\"")),
       {"xmlns:ap=\"http://ns.adobe.com/xap/1.0/\""}},
      {"foreign prefix bound to our URI on an ancestor, xmp bound elsewhere",
       packet("ap:Rating=\"2\"", "", "").replace(packet("", "", "").find(ours), ours.size(), "xmlns:xmp=\"urn:other\" xmp:Rating=\"9\"")
           .replace(packet("", "", "").find("<rdf:RDF "), 9, "<rdf:RDF xmlns:ap=\"http://ns.adobe.com/xap/1.0/\" "),
       {"xmlns:xmp=\"urn:other\"", "xmp:Rating=\"9\""}},
      {"our prefix bound on the property element only",
       without(packet("", "<ap:Rating xmlns:ap=\"http://ns.adobe.com/xap/1.0/\">2</ap:Rating>")), {}},
      // "xmlns:" declares nothing; ":Rating" would be a name in no namespace.
      {"an empty prefix declared for our URI, xmp bound elsewhere",
       without(packet("", "", "xmlns:=\"http://ns.adobe.com/xap/1.0/\" xmlns:xmp=\"urn:other\"")),
       {"xmlns:=\"http://ns.adobe.com/xap/1.0/\"", "xmlns:xmp=\"urn:other\""}},
      // The default namespace is no attribute's.
      {"our URI as the default namespace, xmp bound elsewhere",
       without(packet("", "", "xmlns=\"http://ns.adobe.com/xap/1.0/\" xmlns:xmp=\"urn:other\"")),
       {"xmlns=\"http://ns.adobe.com/xap/1.0/\"", "xmlns:xmp=\"urn:other\""}},
      {"values in place already", packet("xmp:Rating=\"3\" xmp:Label=\"Blue\"", "", "xmlns:zt=\"http://ns.zelto.app/xmp/1.0/\" zt:Flag=\"pick\""), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case keeps one case's sidecar from becoming the next one's input; the
    // first case depends on there being no file.
    TempDir dir;
    const auto photo = dir.path() / "w.cr2";
    const auto sidecar = dir.path() / "w.xmp";
    // An empty `xml` stands for a missing sidecar. Writing it out would create an empty file
    // instead, which the writer refuses.
    if (!c.xml.empty()) writeTestFile(sidecar, c.xml);
    SidecarWriter writer;
    ASSERT_TRUE(writer.write({photo}, 3, Flag::pick, ColorLabel::blue).empty());
    const std::string once = readTestFile(sidecar);
    EXPECT_EQ(namespaceFault(once), "") << once;
    EXPECT_EQ(XMPSidecar::read(photo), (Values{3, Flag::pick, ColorLabel::blue})) << once;
    for (const std::string& k : c.kept) EXPECT_NE(once.find(k), std::string::npos) << k << " in " << once;
    // Repeating the same write must reproduce the file byte for byte. A write that added a
    // declaration, a prefix or some indentation on each run would make sidecars grow with use.
    ASSERT_TRUE(writer.write({photo}, 3, Flag::pick, ColorLabel::blue).empty());
    EXPECT_EQ(readTestFile(sidecar), once);
    // Writing only the flag leaves the rating and label where they stand.
    ASSERT_TRUE(writer.write({photo}, std::nullopt, Flag::reject, std::nullopt).empty());
    const std::string flagged = readTestFile(sidecar);
    EXPECT_EQ(namespaceFault(flagged), "") << flagged;
    EXPECT_EQ(XMPSidecar::read(photo), (Values{3, Flag::reject, ColorLabel::blue})) << flagged;
    for (const std::string& k : c.kept) EXPECT_NE(flagged.find(k), std::string::npos) << k << " in " << flagged;
  }
}

TEST(XmpSidecarTest, CharactersXmlForbidsMakeTheWriteFailAndStayUnchanged) {
  TempDir dir;
  const auto photo = dir.path() / "c.cr2";
  SidecarWriter writer;
  // "&#0;" would cut the text short and the next write would write it back shorter.
  for (const std::string& bad : {packet("", "<dc:title xmlns:dc=\"http://purl.org/dc/elements/1.1/\">ab&#0;cd</dc:title>"),
                                 packet("xmp:Label=\"&#x1;\""), packet("xmp:Label=\"&#xD800;\""),
                                 packet("xmp:Label=\"&#1114112;\""), packet("xmp:Label=\"a\x01b\"")}) {
    // The cases are a null character, a control character, a surrogate, the number just past the
    // last code point (1114112 is 0x110000, the limit 0x10FFFF), and a control byte standing raw
    // in the text. The first four are written as references, so a check of the raw bytes alone
    // would miss them.
    SCOPED_TRACE(bad);
    writeTestFile(dir.path() / "c.xmp", bad);
    const auto failures = writer.write({photo}, 3, std::nullopt, std::nullopt);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures.at(photo).find("character XML does not allow"), std::string::npos) << failures.at(photo);
    EXPECT_EQ(readTestFile(dir.path() / "c.xmp"), bad);
    EXPECT_FALSE(XMPSidecar::read(photo)) << "read as it is written";
  }
  // Allowed references still write, and an emptied description is written as it reads back.
  const std::string fine = packet("xmp:Label=\"&#x9;&#233;&#x1F600;\"", "<xmp:Rating>2</xmp:Rating>&#32;");
  writeTestFile(dir.path() / "c.xmp", fine);
  // The write takes the rating element out, which leaves a lone space as the description's
  // content. The second write must bring back the same bytes, so that space may not be dropped or
  // re-indented in between.
  ASSERT_TRUE(writer.write({photo}, 3, std::nullopt, std::nullopt).empty());
  const std::string once = readTestFile(dir.path() / "c.xmp");
  ASSERT_TRUE(writer.write({photo}, 3, std::nullopt, std::nullopt).empty());
  EXPECT_EQ(readTestFile(dir.path() / "c.xmp"), once);
}

TEST(XmpSidecarTest, FlagOnlyWriteKeepsAForeignPrefixsRatingAndLabel) {
  TempDir dir;
  const auto photo = dir.path() / "a.cr2";
  const std::string xml =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" xmlns:xmp=\"urn:elsewhere\">"
      "<xap:Rating>4</xap:Rating><xap:Label>Green</xap:Label><xmp:Rating>1</xmp:Rating>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  writeTestFile(dir.path() / "a.xmp", xml);
  SidecarWriter writer;
  // The rating and label are left out of this call, so they must stay exactly as they stand, as
  // elements under xap. A write that includes them would move them. The xmp:Rating of 1 belongs to
  // urn:elsewhere and is neither read as our rating nor touched.
  ASSERT_TRUE(writer.write({photo}, std::nullopt, Flag::pick, std::nullopt).empty());
  const std::string text = readTestFile(dir.path() / "a.xmp");
  EXPECT_EQ(XMPSidecar::read(photo), (Values{4, Flag::pick, ColorLabel::green})) << text;
  for (const char* k : {"<xap:Rating>4</xap:Rating>", "<xap:Label>Green</xap:Label>", "xmlns:xmp=\"urn:elsewhere\"",
                        "<xmp:Rating>1</xmp:Rating>"}) {
    EXPECT_NE(text.find(k), std::string::npos) << k << " in " << text;
  }
  EXPECT_EQ(namespaceFault(text), "") << text;
}

TEST(XmpSidecarTest, ExiftoolSidecarsRoundTrip) {
  if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "no exiftool";
  TempDir dir;
  const auto xmp = dir.path() / "e.xmp";
  commandOutput("exiftool -q -XMP:Rating=2 -XMP-photoshop:City=Lyon -o '" + xmp.string() + "' 2>&1");
  // exiftool's output is discarded, so this is where its failure to create the file would show.
  ASSERT_TRUE(fs::exists(xmp));
  const auto photo = dir.path() / "e.nef";
  EXPECT_EQ(XMPSidecar::read(photo)->rating, 2);
  EXPECT_EQ(XMPSidecar::readPlace(photo)->city, "Lyon");
  SidecarWriter writer;
  EXPECT_TRUE(writer.write({photo}, 5, Flag::reject, ColorLabel::green).empty());
  // With -s3 exiftool prints bare values, one per line, in the order the tags were asked for.
  EXPECT_EQ(commandOutput("exiftool -s3 -XMP:Rating -XMP:Label -XMP:City '" + xmp.string() + "'"),
            "5\nGreen\nLyon\n");
  // Changes the rating with the other program after our write. The flag in our own namespace has
  // to survive exiftool's rewrite, and the new rating must win over the 5 we stored.
  commandOutput("exiftool -q -overwrite_original -XMP:Rating=1 '" + xmp.string() + "' 2>&1");
  EXPECT_EQ(XMPSidecar::read(photo), (Values{1, Flag::reject, ColorLabel::green}));
}


// A sidecar as exiftool writes it: City "Zürich", a title holding "☺",
// rating 5 and label Purple, one description per namespace.
fs::path exiftoolSidecar(const fs::path& folder, const std::string& name) {
  const fs::path xmp = folder / name;
  // The path goes to the shell between single quotes, so neither the folder nor the name may
  // contain one.
  commandOutput("exiftool -q -o '" + xmp.string() +
                "' -XMP-photoshop:City='Zürich' -XMP-dc:Title='Smile ☺' -XMP-xmp:Rating=5 -XMP-xmp:Label=Purple 2>&1");
  return xmp;
}

std::string exiftoolValues(const fs::path& xmp) {
  // A tag that is missing gives no line at all, so a lost value shortens the output and the
  // comparison fails. The xmp group in the tag names keeps out a rating stored in another
  // namespace.
  return commandOutput("exiftool -s3 -XMP-photoshop:City -XMP-dc:Title -XMP-xmp:Rating -XMP-xmp:Label '" +
                       xmp.string() + "'");
}

TEST(XmpSidecarTest, SidecarsInOtherEncodingsAreWrittenBackAsUTF8WithTheirText) {
  if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "no exiftool";
  struct Case {
    std::string name;
    std::string convert;  // the shell filter from exiftool's UTF-8 to the sidecar's bytes
  };
  // Latin-1 has no "☺": that becomes a character reference, and the packet's
  // byte order mark an empty one. UTF-16 goes with and without a mark.
  const std::string latin1 =
      "{ printf '<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\\n'; "
      "sed -e \"s/begin='\\xef\\xbb\\xbf'/begin=''/\" -e 's/☺/\\&#x263A;/'; } | iconv -f UTF-8 -t ISO-8859-1";
  // iconv puts a byte order mark in front when the target is "UTF-16" and none for "UTF-16BE". In
  // the last case the reader therefore has to recognise the byte order from the text itself.
  const std::vector<Case> cases = {
      {"Latin-1", latin1},
      {"UTF-16 with a byte order mark",
       "{ printf '<?xml version=\"1.0\" encoding=\"UTF-16\"?>\\n'; cat; } | iconv -f UTF-8 -t UTF-16"},
      {"UTF-16BE without one", "{ printf '<?xml version=\"1.0\" encoding=\"UTF-16\"?>\\n'; cat; } | iconv -f UTF-8 -t UTF-16BE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path utf8 = exiftoolSidecar(dir.path(), "source.xmp");
    const fs::path xmp = dir.path() / "e.xmp";
    commandOutput("cat '" + utf8.string() + "' | " + c.convert + " > '" + xmp.string() + "'");
    const auto photo = dir.path() / "e.cr2";
    // Checked before any write, so that a wrong result later can be blamed on the writer and not
    // on decoding the input.
    ASSERT_EQ(XMPSidecar::read(photo), (Values{5, std::nullopt, ColorLabel::purple}));
    ASSERT_EQ(XMPSidecar::readPlace(photo)->city, "Zürich");
    SidecarWriter writer;
    const auto failures = writer.write({photo}, 3, std::nullopt, std::nullopt);
    ASSERT_TRUE(failures.empty()) << failures.begin()->second;
    const std::string once = readTestFile(xmp);
    // The declaration has to change along with the bytes. UTF-8 text still declared as ISO-8859-1
    // would be read wrongly by the next program: "ü", stored as C3 BC, would become "Ã¼".
    EXPECT_TRUE(once.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << once;
    EXPECT_NE(once.find("Zürich"), std::string::npos) << once;
    EXPECT_EQ(XMPSidecar::readPlace(photo)->city, "Zürich");
    // A second write starts from the file the first one produced, so it would carry on any damage
    // to the text. The rating is not given and must still be 3.
    ASSERT_TRUE(writer.write({photo}, std::nullopt, std::nullopt, ColorLabel::green).empty());
    EXPECT_EQ(exiftoolValues(xmp), "Zürich\nSmile ☺\n3\nGreen\n");
    EXPECT_EQ(XMPSidecar::read(photo), (Values{3, std::nullopt, ColorLabel::green}));
    const std::string twice = readTestFile(xmp);
    ASSERT_TRUE(writer.write({photo}, 3, std::nullopt, ColorLabel::green).empty());
    EXPECT_EQ(readTestFile(xmp), twice);
  }
}

TEST(XmpSidecarTest, VariantNamespaceIsCorrectedBesideAnInvalidByte) {
  if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "no exiftool";
  TempDir dir;
  // exiftool's sidecar with rating and label in the variant URI under the
  // prefix xap, and the city's "ü" as the one Latin-1 byte of a UTF-8 file
  // beside the title's UTF-8 "☺".
  const fs::path source = exiftoolSidecar(dir.path(), "source.xmp");
  const fs::path xmp = dir.path() / "v.xmp";
  // The dots around the URI in the first pattern match either kind of quote. The last pattern
  // replaces the two UTF-8 bytes of "ü" with the single byte FC.
  commandOutput("sed -e 's#xmlns:xmp=.http://ns.adobe.com/xap/1.0/.#xmlns:xap=\"http://ns.adobe.com/xmp/1.0/\"#' "
                "-e 's#xmp:Rating#xap:Rating#g' -e 's#xmp:Label#xap:Label#g' -e 's#Zürich#Z\\xfcrich#' '" +
                source.string() + "' > '" + xmp.string() + "'");
  // Makes sure the substitutions took effect; without this, a different layout from exiftool would
  // leave the test checking an ordinary sidecar.
  ASSERT_NE(readTestFile(xmp).find("<xap:Rating>5</xap:Rating>"), std::string::npos) << readTestFile(xmp);
  const auto photo = dir.path() / "v.nef";
  EXPECT_EQ(XMPSidecar::read(photo), (Values{5, std::nullopt, ColorLabel::purple}));
  SidecarWriter writer;
  ASSERT_TRUE(writer.write({photo}, 3, std::nullopt, ColorLabel::green).empty());
  const std::string once = readTestFile(xmp);
  EXPECT_EQ(once.find("ns.adobe.com/xmp/1.0"), std::string::npos) << once;
  EXPECT_NE(once.find("Zürich"), std::string::npos) << "the stray byte is written as the character it was: " << once;
  EXPECT_EQ(exiftoolValues(xmp), "Zürich\nSmile ☺\n3\nGreen\n");
  // Every rating and label exiftool finds, in whatever namespace.
  EXPECT_EQ(commandOutput("exiftool -a -s3 -XMP:Rating -XMP:Label '" + xmp.string() + "'"), "3\nGreen\n");
  EXPECT_EQ(XMPSidecar::read(photo), (Values{3, std::nullopt, ColorLabel::green}));
  ASSERT_TRUE(writer.write({photo}, 3, std::nullopt, ColorLabel::green).empty());
  EXPECT_EQ(readTestFile(xmp), once);
}

// The check of what a write would leave sees the bytes as a reader parses
// them, before they replace anything; when it throws, nothing is replaced.
TEST(XmpSidecarTest, ReadBackSeesTheWrittenBytesAndItsRefusalLeavesTheFile) {
  TempDir dir;
  const auto photo = dir.path() / "r.cr2";
  const std::string original = packet("xmp:Rating=\"1\"");
  writeTestFile(dir.path() / "r.xmp", original);
  std::string seen;
  // The ampersand has to be escaped in the bytes and resolved again by the parser. Seeing "a&b" in
  // the check, and not "a&amp;b", shows that the value went through both steps.
  const auto change = [](pugi::xml_node d) {
    d.append_attribute("xmp:Label").set_value("a&b");
    return true;
  };
  // Keeps what the check was shown and then throws, so that both the parsed value and the effect
  // of a refusal can be examined.
  const auto refuse = [&](pugi::xml_node d) {
    seen = d.attribute("xmp:Label").value();
    throw SidecarError(SidecarError::Case::notReadBack, "lost");
  };
  // Called directly, `update` lets the exception through to its caller; `write` would have turned
  // it into a text in its result.
  EXPECT_THROW(SidecarWriter::update(photo, change, refuse), SidecarError);
  EXPECT_EQ(seen, "a&b");
  EXPECT_EQ(readTestFile(dir.path() / "r.xmp"), original);
  // One entry in the folder means that the refused write left no temporary file beside the
  // sidecar.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Whether a conforming XML parser other than ours takes the file (no
// namespace processing: the sidecar may keep declarations of its own that
// a namespace-aware reader refuses).
std::string wellFormedness(const fs::path& xml) {
  // Created without a namespace separator, expat does no namespace processing, so a declaration
  // such as "xmlns:=" passes. Errors are sent to the same output, so a rejected file returns the
  // parser's message in place of "well-formed".
  return commandOutput("python3 -c 'import sys, xml.parsers.expat as e; "
                       "e.ParserCreate().ParseFile(open(sys.argv[1], \"rb\")); print(\"well-formed\")' '" +
                       xml.string() + "' 2>&1");
}

TEST(XmpSidecarTest, EmptyPrefixSidecarKeepsTheRatingForOtherReaders) {
  if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "no exiftool";
  TempDir dir;
  const auto photo = dir.path() / "e.cr2";
  const auto xmp = dir.path() / "e.xmp";
  writeTestFile(xmp,
                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                "<rdf:Description rdf:about=\"\" xmlns:=\"http://ns.adobe.com/xap/1.0/\" xmlns:xmp=\"urn:other\" "
                "xmp:Thing=\"kept\"/></rdf:RDF></x:xmpmeta>");
  SidecarWriter writer;
  ASSERT_TRUE(writer.write({photo}, 4, std::nullopt, ColorLabel::green).empty());
  // The second write must recognise the rating stored by the first one and replace it. exiftool's
  // -a lists duplicates too, so a leftover 4 would appear beside the 2.
  ASSERT_TRUE(writer.write({photo}, 2, std::nullopt, ColorLabel::green).empty());
  EXPECT_EQ(wellFormedness(xmp), "well-formed\n") << readTestFile(xmp);
  EXPECT_EQ(commandOutput("exiftool -a -s3 -XMP:Rating -XMP:Label '" + xmp.string() + "'"), "2\nGreen\n");
  EXPECT_EQ(XMPSidecar::read(photo), (Values{2, std::nullopt, ColorLabel::green}));
}

// What a conforming parser refuses is neither read nor written: the tree
// pugixml builds from it would be written back changed.
TEST(XmpSidecarTest, SidecarsThatAreNotWellFormedAreNeitherReadNorWritten) {
  struct Case {
    const char* what;
    std::string xml;
  };
  const std::string rated = packet("xmp:Rating=\"4\"");
  // Inserts text in front of the first occurrence of `mark` in a copy of the rated packet; `mark`
  // must occur in it.
  const auto before = [&](std::string_view mark, const std::string& with) {
    std::string xml = rated;
    return xml.insert(xml.find(mark), with);
  };
  // All of these inputs carry a rating of 4, so an empty result from the reader means that the
  // file was refused, not that it had nothing to offer.
  const std::vector<Case> cases = {
      {"\"--\" in a comment", before("</rdf:Description>", "<!-- a -- b -->")},
      {"a comment ending in \"-\"", before("</rdf:Description>", "<!-- a --->")},
      {"an attribute twice", packet("xmp:Rating=\"4\" xmp:Rating=\"4\"")},
      {"an undeclared entity", packet("xmp:Rating=\"4\" xmp:Label=\"&red;\"")},
      {"\"<\" in an attribute value", packet("xmp:Rating=\"4\" xmp:Label=\"a<b\"")},
      {"\"]]>\" in text", before("</rdf:Description>", "<xmp:Nickname>a]]>b</xmp:Nickname>")},
      {"text after the root", rated + "tail"},
      {"a second root element", rated + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"},
  };
  TempDir dir;
  const auto photo = dir.path() / "n.cr2";
  SidecarWriter writer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeTestFile(dir.path() / "n.xmp", c.xml);
    EXPECT_FALSE(XMPSidecar::read(photo));
    const auto failures = writer.write({photo}, 3, std::nullopt, std::nullopt);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures.at(photo).find("n.xmp is not well-formed XML"), std::string::npos) << failures.at(photo);
    EXPECT_EQ(readTestFile(dir.path() / "n.xmp"), c.xml);
  }
  // What is well-formed stays as it was written, comment and instruction alike.
  const std::string kept = "<!-- a - b --><?app keep  this ?>";
  // The two spaces inside the instruction must come back as they were, as must the single hyphen
  // in the comment, which is allowed where a double one is not.
  writeTestFile(dir.path() / "n.xmp", before("</rdf:Description>", kept));
  ASSERT_TRUE(writer.write({photo}, 3, std::nullopt, std::nullopt).empty());
  EXPECT_NE(readTestFile(dir.path() / "n.xmp").find(kept), std::string::npos) << readTestFile(dir.path() / "n.xmp");
  EXPECT_EQ(XMPSidecar::read(photo)->rating, 3);
}

// `text` (ASCII) as UTF-16 little-endian after a byte order mark, or as
// UTF-32 big-endian without one.
std::string utf16LE(std::string_view text) {
  // Each ASCII character becomes its own byte followed by a zero, so "<" is 3C 00. The result is
  // right for ASCII input alone.
  std::string out = "\xFF\xFE";
  for (char c : text) out += std::string{c, '\0'};
  return out;
}
std::string utf32BE(std::string_view text) {
  std::string out;
  // Three zero bytes come first, so "<" is 00 00 00 3C.
  for (char c : text) out += std::string{'\0', '\0', '\0', c};
  return out;
}

TEST(XmpSidecarTest, WideSidecarEndingInPartOfACodeUnitReadsAndWrites) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" +
      packet("xmp:Rating=\"4\" photoshop:City=\"Lyon\"", "", "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"") +
      "\n";
  TempDir dir;
  const auto photo = dir.path() / "w.cr2";
  SidecarWriter writer;
  // Both files end in an incomplete unit: one byte of two for UTF-16, three of four for UTF-32.
  // The explicit length is needed because the literal begins with a zero byte. The second file
  // still declares UTF-16, so reading it depends on the shape of the bytes and not on the
  // declaration.
  for (const std::string& bytes : {utf16LE(xml) + "\n", utf32BE(xml) + std::string("\0\0\n", 3)}) {
    writeTestFile(dir.path() / "w.xmp", bytes);
    EXPECT_EQ(XMPSidecar::read(photo), (Values{4, std::nullopt, std::nullopt}));
    EXPECT_EQ(XMPSidecar::readPlace(photo)->city, "Lyon");
    ASSERT_TRUE(writer.write({photo}, 2, std::nullopt, std::nullopt).empty());
    EXPECT_EQ(XMPSidecar::read(photo), (Values{2, std::nullopt, std::nullopt}));
    EXPECT_EQ(XMPSidecar::readPlace(photo)->city, "Lyon");
  }
  // Cut short inside the root, it is refused as it always was.
  const std::string cut = utf16LE(xml.substr(0, xml.find("</rdf:RDF>"))) + "<";
  writeTestFile(dir.path() / "w.xmp", cut);
  EXPECT_FALSE(XMPSidecar::read(photo));
  EXPECT_EQ(writer.write({photo}, 2, std::nullopt, std::nullopt).size(), 1u);
  EXPECT_EQ(readTestFile(dir.path() / "w.xmp"), cut);
}

// What a conforming, namespace-aware parser says of a file: nothing when it
// takes it.
std::string xmllint(const fs::path& xml) { return commandOutput("xmllint --noout '" + xml.string() + "' 2>&1"); }
// Both tools have to start and exit with 0; tests that ask this are skipped otherwise.
bool haveCheckers() {
  return std::system("exiftool -ver >/dev/null 2>&1") == 0 && std::system("xmllint --version >/dev/null 2>&1") == 0;
}

// Another program's carriage returns, given as references in text and in
// an attribute value, are still carriage returns after our writes; a line
// end inside a processing instruction, which no reference can stand for
// there, is written as the line feed every parser reads it as.
TEST(XmpSidecarTest, CarriageReturnsOfOtherProgramsSurviveAWrite) {
  if (!haveCheckers()) GTEST_SKIP() << "no exiftool or xmllint";
  TempDir dir;
  const auto photo = dir.path() / "c.cr2";
  const auto xmp = dir.path() / "c.xmp";
  // A parser turns a raw CR LF into a single LF but keeps a carriage return given as "&#13;".
  // Writing the character raw would therefore lose it at the next read, so it has to go out as a
  // reference again.
  writeTestFile(xmp, "<?app-note first\r\nsecond\rthird?>\r\n" + packet("photoshop:City=\"a&#13;&#10;b\"",
                            "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">line1&#13;&#10;line2</rdf:li></rdf:Alt>"
                            "</dc:title>",
                            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                            "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\""));
  SidecarWriter writer;
  ASSERT_TRUE(writer.write({photo}, 4, std::nullopt, std::nullopt).empty());
  EXPECT_EQ(xmllint(xmp), "");
  // -b prints the value without an added line end, so the comparison covers each byte of it.
  EXPECT_EQ(commandOutput("exiftool -b -XMP-dc:Title '" + xmp.string() + "'"), "line1\r\nline2") << readTestFile(xmp);
  EXPECT_EQ(commandOutput("exiftool -b -XMP-photoshop:City '" + xmp.string() + "'"), "a\r\nb");
  const std::string once = readTestFile(xmp);
  EXPECT_NE(once.find("<?app-note first\nsecond\nthird?>"), std::string::npos) << once;
  ASSERT_TRUE(writer.write({photo}, 4, std::nullopt, std::nullopt).empty());
  EXPECT_EQ(readTestFile(xmp), once);
}

// Properties in a default namespace are ours to replace; a name whose
// prefix nothing declares may be one of them, so such a file is refused
// rather than given a second value beside it.
TEST(XmpSidecarTest, DefaultNamespacePropertiesAreReplacedAndUndeclaredPrefixesRefused) {
  if (!haveCheckers()) GTEST_SKIP() << "no exiftool or xmllint";
  TempDir dir;
  const auto photo = dir.path() / "d.cr2";
  const auto xmp = dir.path() / "d.xmp";
  // The XMP URI is the default namespace here, so a plain <Rating> inside is the XMP rating. x and
  // rdf are the only prefixes declared, which leaves xmp, zt, dc and photoshop undeclared in the
  // cases below.
  const auto described = [](const std::string& inside) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns=\"http://ns.adobe.com/xap/1.0/\">" +
           inside + "</rdf:Description></rdf:RDF></x:xmpmeta>";
  };
  // Its own default namespace overrides the one around it, which puts Flag in our namespace and
  // not in XMP's.
  const std::string flag = "<Flag xmlns=\"" + std::string(XMPSidecar::appNamespace) + "\">pick</Flag>";
  writeTestFile(xmp, described("<Rating>2</Rating><Label>Red</Label>" + flag));
  EXPECT_EQ(XMPSidecar::read(photo), (Values{2, Flag::pick, ColorLabel::red}));
  SidecarWriter writer;
  // The old values stand as elements without a prefix. A writer that searched by prefixed name
  // would miss them and add a second rating, which exiftool's -a would then list.
  ASSERT_TRUE(writer.write({photo}, 4, Flag::reject, ColorLabel::green).empty());
  EXPECT_EQ(xmllint(xmp), "");
  EXPECT_EQ(commandOutput("exiftool -a -s3 -XMP:Rating -XMP:Label '" + xmp.string() + "'"), "4\nGreen\n")
      << readTestFile(xmp);
  EXPECT_EQ(XMPSidecar::read(photo), (Values{4, Flag::reject, ColorLabel::green}));

  struct Case {
    const char* name;
    std::string inside;
  };
  // The undeclared prefix may be on an element or on an attribute further down, and it need not be
  // one of ours: dc:title is refused too. The last case also has a valid rating, which does not
  // save the file.
  const Case cases[] = {{"xmp:Rating", "<xmp:Rating>2</xmp:Rating>"},
                        {"xmp:Label", "<xmp:Label>Red</xmp:Label>"},
                        {"zt:Flag", "<zt:Flag>pick</zt:Flag>"},
                        {"xmp:Label", "<rdf:Bag xmp:Label=\"Red\"/>"},
                        {"dc:title", "<dc:title>Dusk</dc:title>"},
                        {"photoshop:City", "<Rating>2</Rating><rdf:Bag photoshop:City=\"Lyon\"/>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = described(c.inside);
    writeTestFile(xmp, original);
    const auto failures = writer.write({photo}, 4, Flag::reject, ColorLabel::green);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.at(photo),
              "d.xmp is not namespace-well-formed XML: the prefix of \"" + std::string(c.name) + "\" is not declared");
    EXPECT_EQ(readTestFile(xmp), original);
    // Read as it is written: refused, in the same words.
    EXPECT_FALSE(XMPSidecar::read(photo));
    EXPECT_FALSE(XMPSidecar::readPlace(photo));
    // The reason has the same words as the writer's error without the leading file name.
    EXPECT_EQ(XMPSidecar::unreadReason(photo),
              "not namespace-well-formed XML: the prefix of \"" + std::string(c.name) + "\" is not declared");
  }
}

// A byte that is no UTF-8 in a file that declares no encoding is the
// 8-bit text it was written as; the file written back is UTF-8 throughout.
TEST(XmpSidecarTest, StrayLatin1BytesAreReadAsTheirCharactersAndWrittenAsUTF8) {
  if (!haveCheckers()) GTEST_SKIP() << "no exiftool or xmllint";
  TempDir dir;
  const auto photo = dir.path() / "l.cr2";
  const auto xmp = dir.path() / "l.xmp";
  // E4 would open a three-byte UTF-8 sequence, but the "h" after it cannot continue one. The byte
  // is therefore taken as Latin-1 "ä", and the write stores it as C3 A4.
  const std::string original = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                               "rdf:about=\"\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
                               "photoshop:City=\"F\xe4hre\"/></rdf:RDF></x:xmpmeta>";
  writeTestFile(xmp, original);
  EXPECT_EQ(XMPSidecar::readPlace(photo)->city, "Fähre");
  SidecarWriter writer;
  ASSERT_TRUE(writer.write({photo}, 3, std::nullopt, std::nullopt).empty());
  EXPECT_EQ(xmllint(xmp), "") << readTestFile(xmp);
  EXPECT_EQ(commandOutput("exiftool -b -XMP-photoshop:City '" + xmp.string() + "'"), "Fähre");
  EXPECT_EQ(XMPSidecar::readPlace(photo)->city, "Fähre");
  EXPECT_EQ(XMPSidecar::read(photo)->rating, 3);
}

}  // namespace
}  // namespace zelto

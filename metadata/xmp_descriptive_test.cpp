/*
 * Checks the reading and writing of descriptive XMP fields on real files in a temporary directory,
 * and on packets in memory for the value forms. A test plants a sidecar's text or lets the writer
 * create one, applies an edit or a whole record, and looks at the outcome through the reader, as
 * raw text or as a pugixml tree, so that a mistake made alike by reader and writer can still show.
 * Two tests also compare with exiftool and skip themselves when it gives no output.
 */
#include "metadata/xmp_descriptive.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <fstream>
#include <set>
#include <thread>

#include "files/xmp_sidecar.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using List = std::vector<std::string>;

// Binds only the prefixes x and rdf, so a description passed to `packet` has to declare any other
// prefix it uses.
constexpr const char* kHead =
    R"(<?xml version="1.0" encoding="UTF-8"?><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
    R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)";
constexpr const char* kTail = "</rdf:RDF></x:xmpmeta>";

std::string packet(const std::string& description) { return kHead + description + kTail; }

// Binary mode keeps the bytes as given, which the NUL and 8-bit cases rely on. An existing file is
// truncated, and the temporary stream is closed at the end of the statement, so a read on the next
// line sees the whole text.
void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The local names of the Description's child elements, in order.
List childNames(const fs::path& sidecar) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_file(sidecar.c_str()));
  // pugixml compares qualified names as plain text, so this finds the first element spelled
  // `rdf:Description`, whatever namespace the prefix is bound to. Without one the node is null and
  // the list comes out empty.
  pugi::xml_node desc = doc.select_node("//rdf:Description").node();
  List names;
  for (pugi::xml_node c : desc.children()) {
    if (c.type() == pugi::node_element) names.push_back(c.name());
  }
  return names;
}

// The photo is only a path from which the sidecar's name is derived; the fixture creates neither
// file. `dir` has to stay the first member, because the initialisers of both paths use it.
class XMPDescriptiveTest : public testing::Test {
 protected:
  TempDir dir;
  fs::path photo = dir.path() / "IMG_0412.CR3";
  fs::path sidecar = dir.path() / "IMG_0412.xmp";
};

TEST_F(XMPDescriptiveTest, SidecarNames) {
  EXPECT_EQ(XMPDescriptive::sidecarURL("/p/IMG_0412.CR3"), "/p/IMG_0412.xmp");
  EXPECT_EQ(XMPDescriptive::sidecarURL("/p/a.b.NEF"), "/p/a.b.xmp");
  EXPECT_EQ(XMPDescriptive::sidecarURL("/p/noext"), "/p/noext.xmp");
}

TEST_F(XMPDescriptiveTest, NoSidecarReadsAbsentAndEmptyEditsCreateNoFile) {
  EXPECT_EQ(XMPDescriptive::readSidecar(photo), std::nullopt);
  XMPDescriptive::writeSidecar(photo, MetadataEdit{});
  MetadataEdit clearing;
  // With no sidecar the current record is empty. Clearing the title leaves it absent and the three
  // spaces trim to nothing, so no normalised value differs and no file appears.
  clearing.title = TextChange::clear();
  clearing.caption = TextChange::set("   ");
  XMPDescriptive::writeSidecar(photo, clearing);
  EXPECT_FALSE(fs::exists(sidecar));

  MetadataEdit title;
  title.title = TextChange::set("Sunset");
  XMPDescriptive::writeSidecar(photo, title);
  const std::string text = readFile(sidecar);
  EXPECT_NE(text.find(R"(xmlns:dc="http://purl.org/dc/elements/1.1/")"), std::string::npos);
  EXPECT_NE(text.find(R"(<rdf:li xml:lang="x-default">Sunset</rdf:li>)"), std::string::npos);
  EXPECT_EQ(childNames(sidecar), List{"dc:title"});
  EXPECT_EQ(XMPDescriptive::readSidecar(photo)->title, "Sunset");
}

TEST_F(XMPDescriptiveTest, EveryFieldWrittenInOrderAndReadBack) {
  DescriptiveMetadata d;
  d.title = " Title ";
  d.caption = "Caption";
  d.copyright = "\u00A9 2025 Ann";
  d.creators = {" Ann ", "", "Bo"};
  // The path is stored both whole and as its leaf Paris. The plain "paris" equals that leaf when
  // case is ignored, so it does not come back as a keyword of its own.
  d.keywords = {"Places|France|Paris", "paris", "Dog"};
  d.headline = "Headline";
  d.city = "Paris";
  d.region = "IDF";
  d.country = "France";
  d.location = "Louvre";
  XMPDescriptive::writeSidecar(photo, d);
  EXPECT_EQ(childNames(sidecar),
            (List{"dc:title", "dc:description", "dc:rights", "dc:creator", "dc:subject", "lr:hierarchicalSubject",
                  "photoshop:Headline", "photoshop:City", "photoshop:State", "photoshop:Country",
                  "Iptc4xmpCore:Location"}));
  const DescriptiveMetadata back = *XMPDescriptive::readSidecar(photo);
  EXPECT_EQ(back.title, "Title");
  EXPECT_EQ(back.creators, (List{"Ann", "Bo"}));
  EXPECT_EQ(back.keywords, (List{"Places|France|Paris", "Dog"}));
  DescriptiveMetadata expected = XMPDescriptive::normalizedForWriting(d);
  // The keywords were compared on their own above and are copied here, so the next comparison
  // covers the remaining fields.
  expected.keywords = back.keywords;
  EXPECT_EQ(back, expected);
  const std::string text = readFile(sidecar);
  EXPECT_NE(text.find("<rdf:li>Paris</rdf:li>"), std::string::npos);
  EXPECT_NE(text.find("<rdf:li>Places|France|Paris</rdf:li>"), std::string::npos);

  // Unchanged values (up to surrounding white space) leave the file alone.
  const auto stamp = fs::last_write_time(sidecar);
  // Setting the time back an hour makes a rewrite visible even if it falls within the same clock
  // tick of the file system.
  fs::last_write_time(sidecar, stamp - std::chrono::hours(1));
  MetadataEdit same;
  same.title = TextChange::set("Title\n");
  // Adds nothing, as "dog" matches the stored "Dog" when case is ignored. One real change in this
  // edit would rewrite the file and fail the time check.
  same.appendKeywords = {"dog"};
  XMPDescriptive::writeSidecar(photo, same);
  EXPECT_EQ(fs::last_write_time(sidecar), stamp - std::chrono::hours(1));

  // A record leaving the caption absent removes it.
  d.caption.reset();
  // A whole record selects the replacing overload: an absent field means removal, whereas a field
  // left untouched in a `MetadataEdit` keeps its value.
  XMPDescriptive::writeSidecar(photo, d);
  EXPECT_EQ(XMPDescriptive::readSidecar(photo)->caption, std::nullopt);
  EXPECT_EQ(readFile(sidecar).find("dc:description"), std::string::npos);
}

TEST_F(XMPDescriptiveTest, OtherOwnersPropertiesAndLanguagesSurvive) {
  writeText(sidecar, packet(
      R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="4")"
      R"( xmlns:zt="http://ns.zelto.app/xmp/1.0/" zt:Flag="pick" xmlns:D="http://purl.org/dc/elements/1.1/")"
      R"( xmlns:o="urn:other" o:attr="kept" xmlns:ps="http://ns.adobe.com/photoshop/1.0/" ps:City="Rome">)"
      R"(<!-- a comment --><o:thing>other</o:thing>)"
      R"(<D:title><rdf:Alt><rdf:li xml:lang="x-default">Sunset</rdf:li>)"
      R"(<rdf:li xml:lang="de-DE">Sonnenuntergang</rdf:li><rdf:li>no language</rdf:li></rdf:Alt></D:title>)"
      R"(<o:after/></rdf:Description>)"));
  const DescriptiveMetadata before = *XMPDescriptive::readSidecar(photo);
  EXPECT_EQ(before.title, "Sunset");
  EXPECT_EQ(before.city, "Rome");

  MetadataEdit e;
  e.title = TextChange::set("Dusk");
  e.city = TextChange::set("Milan");
  XMPDescriptive::writeSidecar(photo, e);

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(sidecar.c_str(), pugi::parse_default | pugi::parse_comments));
  pugi::xml_node desc = doc.select_node("//rdf:Description").node();
  EXPECT_STREQ(desc.attribute("xmp:Rating").value(), "4");
  EXPECT_STREQ(desc.attribute("zt:Flag").value(), "pick");
  EXPECT_STREQ(desc.attribute("o:attr").value(), "kept");
  // The city was an attribute and becomes an element. If the attribute stayed, reading would take
  // it first and still return Rome.
  EXPECT_FALSE(desc.attribute("ps:City"));
  // Written with our prefixes, in the old element's place.
  EXPECT_EQ(childNames(sidecar), (List{"o:thing", "dc:title", "o:after", "photoshop:City"}));
  pugi::xml_node alt = desc.child("dc:title").child("rdf:Alt");
  List items;
  for (pugi::xml_node li : alt.children("rdf:li")) items.push_back(std::string(li.attribute("xml:lang").value()) + "=" + li.text().get());
  // The new default comes first and the German item is kept. The item without a language is not
  // carried over, so two of three remain.
  EXPECT_EQ(items, (List{"x-default=Dusk", "de-DE=Sonnenuntergang"}));
  EXPECT_NE(readFile(sidecar).find("a comment"), std::string::npos);
  EXPECT_EQ(XMPDescriptive::readSidecar(photo)->title, "Dusk");
  EXPECT_EQ(XMPSidecar::read(photo)->rating, 4);
}

TEST(XMPDescriptiveRead, ValueForms) {
  struct Case {
    const char* name;
    std::string description;
    std::optional<std::string> title;
  };
  // In the second case the blank default does not let the reader fall back to the element's own
  // "text". In the third the first title yields nothing, so the search goes on to the next title
  // element.
  const Case cases[] = {
      {"no x-default: first non-blank",
       R"(<dc:title><rdf:Alt><rdf:li xml:lang="fr"> </rdf:li><rdf:li xml:lang="it">Tramonto</rdf:li></rdf:Alt></dc:title>)",
       "Tramonto"},
      {"all blank items: absent, element text unused",
       R"(<dc:title>text<rdf:Alt><rdf:li xml:lang="x-default"> </rdf:li></rdf:Alt></dc:title>)", std::nullopt},
      {"later element gives the value",
       R"(<dc:title><rdf:Alt><rdf:li/></rdf:Alt></dc:title><dc:title>Plain</dc:title>)", "Plain"},
      {"plain text kept untrimmed", R"(<dc:title> Plain </dc:title>)", " Plain "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string desc = R"(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/">)" + c.description +
                             "</rdf:Description>";
    EXPECT_EQ(XMPDescriptive::read(packet(desc), "p.xmp").title, c.title);
  }
  // Attribute forms, two subject elements, a hierarchical level as a flat
  // subject, and a root that is rdf:RDF itself.
  const std::string rdfRoot =
      R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description )"
      R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:lr="http://ns.adobe.com/lightroom/1.0/" )"
      R"(xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/" photoshop:City="Rome">)"
      R"(<dc:subject><rdf:Bag><rdf:li>France</rdf:li><rdf:li>Sea</rdf:li></rdf:Bag></dc:subject>)"
      R"(<dc:subject><rdf:Bag><rdf:li>Sun</rdf:li></rdf:Bag></dc:subject>)"
      R"(<lr:hierarchicalSubject><rdf:Bag><rdf:li>Places|France|Paris</rdf:li></rdf:Bag></lr:hierarchicalSubject>)"
      R"(</rdf:Description><rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" dc:title="second"/></rdf:RDF>)";
  const DescriptiveMetadata d = XMPDescriptive::read(rdfRoot, "p.xmp");
  EXPECT_EQ(d.city, "Rome");
  // The flat subjects of both elements are France, Sea and Sun. France is a level of
  // Places|France|Paris and is dropped, and the hierarchical keyword is placed before the two that
  // remain.
  EXPECT_EQ(d.keywords, (List{"Places|France|Paris", "Sea", "Sun"}));
  // The second Description, beside the first, describes the same photo.
  EXPECT_EQ(d.title, "second");
}

TEST_F(XMPDescriptiveTest, RepeatedPropertiesBecomeOneAtTheFirstPlace) {
  writeText(sidecar, packet(
      R"(<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:o="urn:o">)"
      R"(<o:a/><dc:subject><rdf:Bag><rdf:li>A</rdf:li></rdf:Bag></dc:subject><o:b/>)"
      R"(<dc:subject><rdf:Bag><rdf:li>B</rdf:li></rdf:Bag></dc:subject></rdf:Description>)"));
  EXPECT_EQ(XMPDescriptive::readSidecar(photo)->keywords, (List{"A", "B"}));
  MetadataEdit e;
  // None of A, B and C has levels, so a single `dc:subject` is written, between `o:a` and `o:b`,
  // and no `lr:hierarchicalSubject`.
  e.appendKeywords = {"C"};
  XMPDescriptive::writeSidecar(photo, e);
  EXPECT_EQ(childNames(sidecar), (List{"o:a", "dc:subject", "o:b"}));
  EXPECT_EQ(XMPDescriptive::readSidecar(photo)->keywords, (List{"A", "B", "C"}));
}

// A prefix used without a declaration, or bound by another program to a
// namespace of its own, keeps its meaning: ours are declared under a free
// prefix, every attribute name of an element stays single, and writing the
// same edit again changes no byte.
TEST_F(XMPDescriptiveTest, PrefixesInUseKeepTheirMeaningAndASecondWriteChangesNoByte) {
  struct Case {
    const char* name;
    std::string description;
    List kept;
  };
  // In the first case `dc:title` belongs to urn:other and is no title for the reader, so the edit
  // must add one under another prefix. In the second, `rdf:` cannot be used for the new container
  // elements.
  const std::vector<Case> cases = {
      {"dc bound elsewhere", R"(<rdf:Description rdf:about="" xmlns:dc="urn:other" dc:title="t"><dc:thing>k</dc:thing></rdf:Description>)",
       {R"(xmlns:dc="urn:other")", R"(dc:title="t")", "<dc:thing>k</dc:thing>"}},
      {"rdf bound elsewhere on a description of another prefix",
       R"(<r:Description xmlns:r="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:rdf="urn:not-rdf" r:about="">)"
       R"(<rdf:a/></r:Description>)",
       {R"(xmlns:rdf="urn:not-rdf")", "<rdf:a/>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(sidecar, packet(c.description));
    MetadataEdit e;
    e.title = TextChange::set("Dusk");
    e.appendKeywords = {"K"};
    XMPDescriptive::writeSidecar(photo, e);
    const std::string once = readFile(sidecar);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(once.c_str())) << once;
    for (pugi::xpath_node n : doc.select_nodes("//*")) {
      std::set<std::string> names;
      // pugixml accepts a repeated attribute name, so loading alone does not prove the names
      // unique. `insert` returns false in `second` for a name already seen on this element.
      for (pugi::xml_attribute a : n.node().attributes()) EXPECT_TRUE(names.insert(a.name()).second) << a.name() << " twice in " << once;
    }
    for (const std::string& k : c.kept) EXPECT_NE(once.find(k), std::string::npos) << k << " in " << once;
    const std::optional<DescriptiveMetadata> read = XMPDescriptive::readSidecar(photo);
    ASSERT_TRUE(read) << once;
    EXPECT_EQ(read->title, "Dusk") << once;
    EXPECT_EQ(read->keywords, List{"K"}) << once;
    XMPDescriptive::writeSidecar(photo, e);
    EXPECT_EQ(readFile(sidecar), once);
  }
}

TEST_F(XMPDescriptiveTest, RefusedSidecarsAreNeverRewritten) {
  struct Case {
    const char* name;
    std::string text;
    SidecarError::Case kase;
  };
  // The binary text is built with an explicit length of 3, since construction from a plain C
  // string would stop at the leading NUL and yield an empty file.
  const Case cases[] = {
      {"not XML", "<x:xmpmeta", SidecarError::Case::notXML},
      {"binary", std::string("\0\1\2", 3), SidecarError::Case::notXML},
      {"no description", packet("<rdf:Seq/>"), SidecarError::Case::noDescription},
      {"doctype with an entity",
       R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]>)" + packet("<rdf:Description>&e;</rdf:Description>"),
       SidecarError::Case::hasDocumentType},
  };
  MetadataEdit e;
  e.title = TextChange::set("x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(sidecar, c.text);
    try {
      XMPDescriptive::writeSidecar(photo, e);
      // Reached only when the write returns normally; otherwise a wrongly accepted document would
      // pass by the checks in the catch block.
      ADD_FAILURE() << "written";
    } catch (const SidecarError& error) {
      EXPECT_EQ(error.kase, c.kase);
      EXPECT_EQ(error.url, sidecar);
    }
    EXPECT_THROW(XMPDescriptive::readSidecar(photo), SidecarError);
    EXPECT_EQ(readFile(sidecar), c.text);
  }
  fs::remove(sidecar);
  fs::create_directory(sidecar);  // a folder where the file should be
  // The path exists but is no readable file, so reading has to throw instead of returning nothing
  // as it does for a missing sidecar.
  EXPECT_THROW(XMPDescriptive::readSidecar(photo), FsError);
  EXPECT_THROW(XMPDescriptive::writeSidecar(photo, e), FsError);
}

TEST_F(XMPDescriptiveTest, DescriptiveAndRatingWritesOfOneSidecarNeverLoseEachOther) {
  // A RAW and its JPEG share the sidecar; rating writes of one and keyword
  // writes of the other run at the same time.
  const fs::path jpeg = dir.path() / "IMG_0412.JPG";
  SidecarWriter ratings;
  std::thread rater([&] {
    for (int i = 0; i < 40; ++i) ratings.write({photo}, i % 5 + 1, std::nullopt, std::nullopt);
  });
  for (int i = 0; i < 40; ++i) {
    MetadataEdit e;
    e.appendKeywords = {"k" + std::to_string(i)};
    // Each call reads the sidecar, adds one keyword and writes it back. A rating write slipping in
    // between could lose one side's change, which the count of 40 and the final rating are there
    // to reveal.
    XMPDescriptive::writeSidecar(jpeg, e);
  }
  // Joining first makes sure that the last rating write has been issued before the sidecar is
  // read.
  rater.join();
  EXPECT_EQ(XMPDescriptive::readSidecar(photo)->keywords.size(), 40u);
  // The last rating is written with i = 39, and 39 % 5 + 1 is 5.
  EXPECT_EQ(XMPSidecar::read(photo)->rating, 39 % 5 + 1);
}

// The arguments become part of a shell command line, so callers quote paths and values holding a
// `|`. Error output is dropped, and the tests take an empty result as a missing exiftool.
std::string exiftool(const std::string& args) { return commandOutput("exiftool " + args + " 2>/dev/null"); }

TEST_F(XMPDescriptiveTest, ExiftoolReadsWhatWeWriteAndWeReadWhatItWrites) {
  if (exiftool("-ver").empty()) GTEST_SKIP() << "exiftool not installed";
  DescriptiveMetadata d;
  d.title = "Caf\u00E9 at dusk";
  d.creators = {"Ann Lee", "Bo"};
  d.keywords = {"Places|France|Paris", "Dog"};
  XMPDescriptive::writeSidecar(photo, d);
  // exiftool's JSON output is an array with one object for each file, hence the `[0]`.
  const Json ours = parseJSON(exiftool("-j -XMP:Title -XMP:Creator -XMP:Subject -XMP:HierarchicalSubject '" +
                                       sidecar.string() + "'"))[0];
  EXPECT_EQ(ours["Title"], "Caf\u00E9 at dusk");
  EXPECT_EQ(ours["Creator"], Json({"Ann Lee", "Bo"}));
  EXPECT_EQ(ours["Subject"], Json({"Paris", "Dog"}));
  // exiftool gives a list with a single item as a plain string; with two items, as further down,
  // it is an array.
  EXPECT_EQ(ours["HierarchicalSubject"], "Places|France|Paris");

  // exiftool writes one Description per namespace.
  const fs::path theirs = dir.path() / "theirs.xmp";
  // Repeating a list tag adds one item each time. The single quotes around the HierarchicalSubject
  // argument stop the shell from reading its `|` as a pipe.
  exiftool("-q -XMP-dc:Title=Dusk -XMP-dc:Creator=Ann -XMP-dc:Creator=Bo -XMP-dc:Subject=Dog "
           "-XMP-dc:Subject=Travel '-XMP-lr:HierarchicalSubject=Animals|Dog' -XMP-photoshop:City=Rome -o '" +
           theirs.string() + "'");
  ASSERT_TRUE(fs::exists(theirs));
  const DescriptiveMetadata read = *XMPDescriptive::readSidecar(dir.path() / "theirs.NEF");
  EXPECT_EQ(read.title, "Dusk");
  EXPECT_EQ(read.creators, (List{"Ann", "Bo"}));
  // Dog is the last level of Animals|Dog, so the flat subject Dog is not a keyword of its own;
  // Travel matches no level and stays.
  EXPECT_EQ(read.keywords, (List{"Animals|Dog", "Travel"}));
  EXPECT_EQ(read.city, "Rome");

  // Changing a property found in a later Description changes it there.
  MetadataEdit e;
  e.city = TextChange::set("Milan");
  e.appendKeywords = {"Animals|Cat"};
  XMPDescriptive::writeSidecar(dir.path() / "theirs.NEF", e);
  const Json after = parseJSON(exiftool("-j -XMP:City -XMP:HierarchicalSubject -XMP:Subject '" + theirs.string() + "'"))[0];
  EXPECT_EQ(after["City"], "Milan");
  EXPECT_EQ(after["HierarchicalSubject"], Json({"Animals|Dog", "Animals|Cat"}));
  // The keywords are now Animals|Dog, Travel and Animals|Cat, and their leaf names in that order
  // give the flat list.
  EXPECT_EQ(after["Subject"], Json({"Dog", "Travel", "Cat"}));
}

// Another program's text is kept as it meant it: a two-line title written
// with character references, and a keyword in bytes of an 8-bit encoding
// in a file that declares none. An edit writes both back as UTF-8 XML that
// other readers take.
TEST_F(XMPDescriptiveTest, OtherProgramsLineBreaksAndEightBitTextSurviveAnEdit) {
  if (exiftool("-ver").empty() || commandOutput("xmllint --version 2>&1").empty()) GTEST_SKIP() << "no exiftool or xmllint";
  const std::string head =
      R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
      R"(<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">)";
  // The line break is given as character references because an XML parser turns a literal CR LF
  // into a single LF. The byte E4 is ä in Latin-1 and, followed by "h", is not valid UTF-8, so the
  // reader has to convert it.
  writeText(sidecar, head +
                         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">line1&#13;&#10;line2</rdf:li></rdf:Alt>"
                         "</dc:title><dc:subject><rdf:Bag><rdf:li>F\xe4hre</rdf:li></rdf:Bag></dc:subject>"
                         "</rdf:Description></rdf:RDF></x:xmpmeta>");
  const DescriptiveMetadata before = *XMPDescriptive::readSidecar(photo);
  EXPECT_EQ(before.title, "line1\r\nline2");
  EXPECT_EQ(before.keywords, (List{"Fähre"}));
  MetadataEdit e;
  e.appendKeywords = {"Boot"};
  XMPDescriptive::writeSidecar(photo, e);
  // With `--noout` xmllint prints only messages, and `2>&1` brings them into the output, so an
  // empty string means that the file parsed as well-formed.
  EXPECT_EQ(commandOutput("xmllint --noout '" + sidecar.string() + "' 2>&1"), "") << readFile(sidecar);
  const Json after = parseJSON(exiftool("-j -XMP:Title -XMP:Subject '" + sidecar.string() + "'"))[0];
  // Only keywords were edited, yet the title has to survive the rewriting of the file. A carriage
  // return written literally instead of as a reference would reach this reader as a lone line
  // feed.
  EXPECT_EQ(after["Title"], "line1\r\nline2");
  EXPECT_EQ(after["Subject"], Json({"Fähre", "Boot"}));
  EXPECT_EQ(XMPDescriptive::readSidecar(photo)->keywords, (List{"Fähre", "Boot"}));

  // A property under a prefix nothing declares may be the one written: the
  // file is refused and left as it was.
  const std::string undeclared = head + "<lr:hierarchicalSubject><rdf:Bag><rdf:li>A|B</rdf:li></rdf:Bag>"
                                        "</lr:hierarchicalSubject></rdf:Description></rdf:RDF></x:xmpmeta>";
  writeText(sidecar, undeclared);
  // A keyword with levels makes the writer need `lr:hierarchicalSubject`, the very name that the
  // file uses without a declaration.
  e.appendKeywords = {"Animals|Dog"};
  try {
    XMPDescriptive::writeSidecar(photo, e);
    ADD_FAILURE() << "written";
  } catch (const SidecarError& error) {
    EXPECT_EQ(error.kase, SidecarError::Case::notXML);
    EXPECT_STREQ(error.what(),
                 "IMG_0412.xmp is not namespace-well-formed XML: the prefix of \"lr:hierarchicalSubject\" is not declared");
  }
  EXPECT_EQ(readFile(sidecar), undeclared);
}

}  // namespace
}  // namespace zelto

/*
 * Reads the descriptive fields of an XMP packet and writes changed ones back into its XML tree.
 * Reading goes from the parsed document through the first rdf:Description and its siblings to one
 * record, whichever of them holds a property. Writing wraps an edit or a replacement record as a
 * transform, which `SidecarWriter` runs on the first Description of a sidecar. The record before
 * and the record after are normalised and compared, and only properties that differ are removed
 * and rebuilt, as near as possible to their old place. The pugixml nodes passed around are handles
 * into one shared tree, so a removal invalidates each handle to the removed node.
 */
#include "metadata/xmp_descriptive.h"

#include <pugixml.hpp>

#include "files/sidecar_file.h"
#include "files/xmp_dom.h"
#include "files/xmp_sidecar.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto::XMPDescriptive {

namespace fs = std::filesystem;
namespace dom = XMPSidecar::dom;
using XMPSidecar::iptcCoreNamespace;
using XMPSidecar::photoshopNamespace;
using XMPSidecar::rdfNamespace;

namespace {

// One XMP property. Lookups go by `local` and `ns`; `prefix` is only the one proposed when an
// element is written, as a document may bind the same namespace to another prefix.
struct Property {
  const char* prefix;
  const char* local;
  std::string_view ns;
};
constexpr Property kTitle{"dc", "title", dcNamespace};
constexpr Property kDescription{"dc", "description", dcNamespace};
constexpr Property kRights{"dc", "rights", dcNamespace};
constexpr Property kCreator{"dc", "creator", dcNamespace};
constexpr Property kSubject{"dc", "subject", dcNamespace};
constexpr Property kHierarchical{"lr", "hierarchicalSubject", lightroomNamespace};
constexpr Property kHeadline{"photoshop", "Headline", photoshopNamespace};
constexpr Property kCity{"photoshop", "City", photoshopNamespace};
constexpr Property kState{"photoshop", "State", photoshopNamespace};
constexpr Property kCountry{"photoshop", "Country", photoshopNamespace};
constexpr Property kLocation{"Iptc4xmpCore", "Location", iptcCoreNamespace};

// The Description elements of the packet: the first one and the ones beside
// it in its rdf:RDF. Other writers put each namespace in a Description of
// its own, all about the same resource, so the properties of all of them
// are the photo's.
using Descriptions = std::vector<pugi::xml_node>;

// `first` must be the earliest Description, since only later siblings are searched. The result
// holds at least `first`, which `removeProperty` relies on when it takes the front.
Descriptions descriptions(pugi::xml_node first) {
  Descriptions out{first};
  for (pugi::xml_node n = first.next_sibling(); n; n = n.next_sibling()) {
    if (dom::isElement(n, "Description", rdfNamespace)) out.push_back(n);
  }
  return out;
}

std::vector<pugi::xml_node> elements(pugi::xml_node desc, const Property& p) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c : desc.children()) {
    if (dom::isElement(c, p.local, p.ns)) out.push_back(c);
  }
  return out;
}

// RDF allows a simple property to be written as an attribute of its Description. A blank attribute
// is passed over, so that an element of the same property can still supply the value.
std::optional<std::string> attributeValue(pugi::xml_node desc, const Property& p) {
  for (pugi::xml_attribute a : desc.attributes()) {
    if (dom::isAttribute(desc, a, p.local, p.ns) && !isBlank(a.value())) return std::string(a.value());
  }
  return std::nullopt;
}

// Accepts each of the three RDF containers for whatever property is read, so a list stored in
// another kind than `writeChanges` would use is still found. A null node, which tests false, means
// that the text stands directly in the element.
pugi::xml_node container(pugi::xml_node property) {
  for (pugi::xml_node c : property.children()) {
    if (dom::isElement(c, "Alt", rdfNamespace) || dom::isElement(c, "Seq", rdfNamespace) ||
        dom::isElement(c, "Bag", rdfNamespace)) {
      return c;
    }
  }
  return {};
}

std::vector<pugi::xml_node> items(pugi::xml_node list) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c : list.children()) {
    if (dom::isElement(c, "li", rdfNamespace)) out.push_back(c);
  }
  return out;
}

// Picks one text: a non-blank attribute first, then the elements in document order. Within a
// container the x-default item wins wherever it stands, otherwise the first non-blank item: from
// "Meer" (de) followed by "Sea" (x-default) the result is "Sea".
std::optional<std::string> textProperty(pugi::xml_node desc, const Property& p) {
  if (auto a = attributeValue(desc, p)) return a;
  for (pugi::xml_node e : elements(desc, p)) {
    if (pugi::xml_node list = container(e)) {
      std::optional<std::string> first;
      for (pugi::xml_node li : items(list)) {
        std::string text = dom::textContent(li);
        if (isBlank(text)) continue;
        if (std::string_view(li.attribute("xml:lang").value()) == "x-default") return text;
        if (!first) first = std::move(text);
      }
      // A container with nothing but blank items does not end the search; the next element of the
      // property is tried.
      if (first) return first;
    } else if (std::string text = dom::textContent(e); !isBlank(text)) {
      return text;
    }
  }
  return std::nullopt;
}

// Gathers values from all forms instead of stopping at the first: the attribute comes first as a
// single entry, then the items or direct texts in document order. Blanks are dropped and
// duplicates are kept.
std::vector<std::string> listProperty(pugi::xml_node desc, const Property& p) {
  std::vector<std::string> out;
  if (auto a = attributeValue(desc, p)) out.push_back(std::move(*a));
  for (pugi::xml_node e : elements(desc, p)) {
    if (pugi::xml_node list = container(e)) {
      for (pugi::xml_node li : items(list)) {
        if (std::string text = dom::textContent(li); !isBlank(text)) out.push_back(std::move(text));
      }
    } else if (std::string text = dom::textContent(e); !isBlank(text)) {
      out.push_back(std::move(text));
    }
  }
  return out;
}

// The first Description that yields a value wins, whereas the list overload below joins the values
// of all of them.
std::optional<std::string> textProperty(const Descriptions& descs, const Property& p) {
  for (pugi::xml_node desc : descs) {
    if (auto v = textProperty(desc, p)) return v;
  }
  return std::nullopt;
}

std::vector<std::string> listProperty(const Descriptions& descs, const Property& p) {
  std::vector<std::string> out;
  for (pugi::xml_node desc : descs) {
    auto more = listProperty(desc, p);
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return out;
}

DescriptiveMetadata readRecord(const Descriptions& desc) {
  DescriptiveMetadata d;
  d.title = textProperty(desc, kTitle);
  d.caption = textProperty(desc, kDescription);
  d.copyright = textProperty(desc, kRights);
  d.creators = listProperty(desc, kCreator);
  d.headline = textProperty(desc, kHeadline);
  d.city = textProperty(desc, kCity);
  d.region = textProperty(desc, kState);
  d.country = textProperty(desc, kCountry);
  d.location = textProperty(desc, kLocation);
  d.keywords = Keywords::combining(listProperty(desc, kSubject), listProperty(desc, kHierarchical));
  return d;
}

// Turns blank text into an absent value, which the write functions take as an order to remove the
// property.
std::optional<std::string> normalizedText(const std::optional<std::string>& t) {
  if (!t) return std::nullopt;
  std::string trimmed = trimmedBlanks(*t);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Where a removed property stood: its Description and its index among that
// Description's child elements.
struct Place {
  pugi::xml_node desc;
  std::optional<std::size_t> position;
};

// Removes every element and attribute of `p` from every Description and
// returns the place of the first element (the first Description and no
// position when there was none).
Place removeProperty(const Descriptions& descs, const Property& p) {
  Place place{descs.front(), std::nullopt};
  for (pugi::xml_node desc : descs) {
    std::size_t index = 0;
    std::vector<pugi::xml_node> doomed;
    // The index counts child elements only, not text or comments. With title, creator and subject,
    // removing creator gives position 1, where subject stands afterwards. Matches are collected
    // first and removed after the loop, because removing the current child would break the
    // iteration.
    for (pugi::xml_node c : desc.children()) {
      if (c.type() != pugi::node_element) continue;
      if (dom::isElement(c, p.local, p.ns)) {
        if (!place.position) place = {desc, index};
        doomed.push_back(c);
      }
      ++index;
    }
    for (pugi::xml_node e : doomed) desc.remove_child(e);
    for (pugi::xml_attribute a : desc.attributes()) {
      if (dom::isAttribute(desc, a, p.local, p.ns)) {
        desc.remove_attribute(a);
        // An element may carry one attribute of a given namespace and local name, so the search
        // ends here. It also has to stop, as the iterator stands on the attribute just removed.
        break;
      }
    }
  }
  return place;
}

// A new property element at the removed one's place when its Description
// still has that many child elements, else at the end of it.
pugi::xml_node placeProperty(const Place& place, const Property& p) {
  pugi::xml_node desc = place.desc;
  // The name uses the prefix that `declare` returns, which need not be the one proposed in `p`.
  const std::string name = dom::declare(desc, p.prefix, p.ns) + ":" + p.local;
  pugi::xml_node added;
  if (place.position) {
    std::size_t index = 0;
    for (pugi::xml_node c : desc.children()) {
      if (c.type() != pugi::node_element) continue;
      if (index++ == *place.position) {
        added = desc.insert_child_before(name.c_str(), c);
        break;
      }
    }
  }
  // Also reached when the removed property was the last element: with title and creator, removing
  // creator leaves position 1 but only index 0, so the new element goes to the end.
  if (!added) added = desc.append_child(name.c_str());
  // Where "rdf" names something else, it is bound to RDF inside the new
  // element only, so that no name of the document changes its meaning.
  if (dom::namespaceAt(desc, "rdf") != rdfNamespace) {
    added.append_attribute("xmlns:rdf").set_value(std::string(rdfNamespace).c_str());
  }
  return added;
}

// The text is set as a plain value and pugixml escapes characters such as "&" when it saves, so
// callers must pass it unescaped. The item is returned so that a language can be added to it.
pugi::xml_node appendItem(pugi::xml_node list, const std::string& text) {
  pugi::xml_node li = list.append_child("rdf:li");
  li.append_child(pugi::node_pcdata).set_value(text.c_str());
  return li;
}

// Removal comes before the test for empty values, so an empty list deletes the property. `kind` is
// a full element name such as "rdf:Bag", which depends on the rdf binding made by `placeProperty`.
void writeList(const Descriptions& descs, const Property& p, const char* kind, const std::vector<std::string>& values) {
  const Place place = removeProperty(descs, p);
  if (values.empty()) return;
  pugi::xml_node list = placeProperty(place, p).append_child(kind);
  for (const auto& v : values) appendItem(list, v);
}

// Replaces the default text of a property that can hold several languages. With "Sea" (x-default)
// and "Meer" (de), writing "Ocean" gives "Ocean" as x-default followed by "Meer" (de).
void writeLanguageAlternative(const Descriptions& descs, const Property& p, const std::optional<std::string>& value) {
  // Other-language items outlive the old element: they follow the new default.
  pugi::xml_document kept;
  // These handles die with `removeProperty`, so the items to keep must be copied into `kept`, a
  // document of its own, before that call.
  std::vector<pugi::xml_node> old;
  for (pugi::xml_node desc : descs) {
    for (pugi::xml_node e : elements(desc, p)) old.push_back(e);
  }
  for (pugi::xml_node e : old) {
    for (pugi::xml_node c : e.children()) {
      if (!dom::isElement(c, "Alt", rdfNamespace)) continue;
      for (pugi::xml_node li : items(c)) {
        pugi::xml_attribute lang = li.attribute("xml:lang");
        // An item without xml:lang is not carried over, nor is the old default: both give way to
        // the new value.
        if (lang && std::string_view(lang.value()) != "x-default") kept.append_copy(li);
      }
    }
  }
  const Place place = removeProperty(descs, p);
  // Without a new value the whole property goes, the other languages included.
  if (!value) return;
  pugi::xml_node alt = placeProperty(place, p).append_child("rdf:Alt");
  appendItem(alt, *value).append_attribute("xml:lang").set_value("x-default");
  for (pugi::xml_node li : kept.children()) alt.append_copy(li);
}

// Whatever form the property had, attribute or element, it comes back as one element with plain
// text.
void writeSimple(const Descriptions& descs, const Property& p, const std::optional<std::string>& value) {
  const Place place = removeProperty(descs, p);
  if (!value) return;
  placeProperty(place, p).append_child(pugi::node_pcdata).set_value(value->c_str());
}

// Byte-exact equality: a change of form (NFC or not) is still written.
bool same(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

// Must compare the same fields that `writeChanges` handles. A field missing here would be lost
// whenever it is the only one that changed, since `changeOf` stops when this returns true.
bool sameState(const DescriptiveMetadata& a, const DescriptiveMetadata& b) {
  return same(a.title, b.title) && same(a.caption, b.caption) && same(a.headline, b.headline) &&
         a.creators == b.creators && same(a.copyright, b.copyright) && a.keywords == b.keywords &&
         same(a.city, b.city) && same(a.region, b.region) && same(a.country, b.country) &&
         same(a.location, b.location);
}

// rdf:Alt, rdf:Seq, rdf:Bag and rdf:li are written with the prefix rdf,
// which `placeProperty` makes sure names RDF where they go.
void writeChanges(const Descriptions& desc, const DescriptiveMetadata& old, const DescriptiveMetadata& now) {
  if (!same(old.title, now.title)) writeLanguageAlternative(desc, kTitle, now.title);
  if (!same(old.caption, now.caption)) writeLanguageAlternative(desc, kDescription, now.caption);
  if (!same(old.copyright, now.copyright)) writeLanguageAlternative(desc, kRights, now.copyright);
  if (old.creators != now.creators) writeList(desc, kCreator, "rdf:Seq", now.creators);
  // Both keyword properties are rewritten together because reading combines them: a keyword
  // removed from only one would come back from the other on the next read.
  if (old.keywords != now.keywords) {
    writeList(desc, kSubject, "rdf:Bag", Keywords::leaves(now.keywords));
    writeList(desc, kHierarchical, "rdf:Bag", Keywords::hierarchical(now.keywords));
  }
  if (!same(old.headline, now.headline)) writeSimple(desc, kHeadline, now.headline);
  if (!same(old.city, now.city)) writeSimple(desc, kCity, now.city);
  if (!same(old.region, now.region)) writeSimple(desc, kState, now.region);
  if (!same(old.country, now.country)) writeSimple(desc, kCountry, now.country);
  if (!same(old.location, now.location)) writeSimple(desc, kLocation, now.location);
}

}  // namespace

fs::path sidecarURL(const fs::path& photo) { return XMPSidecar::sidecarURL(photo); }

// Brings a record to the form in which it is compared and written: texts trimmed, blank ones
// absent, blank creators dropped. Creators keep their order and their duplicates.
DescriptiveMetadata normalizedForWriting(const DescriptiveMetadata& m) {
  DescriptiveMetadata n;
  n.title = normalizedText(m.title);
  n.caption = normalizedText(m.caption);
  n.headline = normalizedText(m.headline);
  for (const auto& c : m.creators) {
    if (std::string t = trimmedBlanks(c); !t.empty()) n.creators.push_back(std::move(t));
  }
  n.copyright = normalizedText(m.copyright);
  n.keywords = Keywords::normalized(m.keywords);
  n.city = normalizedText(m.city);
  n.region = normalizedText(m.region);
  n.country = normalizedText(m.country);
  n.location = normalizedText(m.location);
  return n;
}

// `source` does not supply content here: it is passed to the parser and names the file in the
// error. A packet that has a Description but none of the known properties gives an empty record,
// while one without a Description throws.
DescriptiveMetadata read(std::string_view packet, const fs::path& source) {
  pugi::xml_document doc;
  dom::parse(std::string(packet), doc, source);
  pugi::xml_node desc = dom::description(doc);
  if (!desc) {
    throw SidecarError(SidecarError::Case::noDescription, "no rdf:Description in " + source.filename().string(), source);
  }
  return readRecord(descriptions(desc));
}

// Nothing is returned when no sidecar bytes are found, which differs from a sidecar whose record
// is empty. Parse errors and a missing Description pass through to the caller.
std::optional<DescriptiveMetadata> readSidecar(const fs::path& photo) {
  const fs::path file = sidecarURL(photo);
  const auto bytes = XMPSidecar::readSidecarFile(file);
  if (!bytes) return std::nullopt;
  return read(*bytes, file);
}

namespace {

using Transform = std::function<DescriptiveMetadata(const DescriptiveMetadata&)>;

// The sidecar change of `transform`: writes the properties whose normalised
// value it changes; false (nothing to write) when none.
std::function<bool(pugi::xml_node)> changeOf(const Transform& transform) {
  // The transform is captured by value, so the returned function does not depend on how long the
  // caller's object lives.
  return [transform](pugi::xml_node first) {
    const Descriptions desc = descriptions(first);
    const DescriptiveMetadata current = readRecord(desc);
    // Both sides are normalised, so stray blanks alone cause no write: " Sea " in the file and
    // "Sea" from the transform compare equal. The transform itself is given the record as read,
    // before normalising.
    const DescriptiveMetadata old = normalizedForWriting(current);
    const DescriptiveMetadata now = normalizedForWriting(transform(current));
    if (sameState(old, now)) return false;
    writeChanges(desc, old, now);
    return true;
  };
}

Transform applying(const MetadataEdit& edit) {
  return [edit](const DescriptiveMetadata& current) { return edit.apply(current); };
}

}  // namespace

// The transform works on the record found in the tree that `SidecarWriter` hands over, not on one
// the caller read earlier.
void updateSidecar(const fs::path& photo, const Transform& transform) {
  SidecarWriter::update(photo, changeOf(transform));
}

void writeSidecar(const fs::path& photo, const MetadataEdit& edit) { updateSidecar(photo, applying(edit)); }

// One change function serves the whole batch. It keeps no state between calls, as the records for
// each photo are built as locals inside it.
std::vector<std::exception_ptr> writeSidecars(const std::vector<fs::path>& photos, const MetadataEdit& edit,
                                              int concurrency) {
  return SidecarWriter::updateAll(photos, changeOf(applying(edit)), concurrency);
}

// Replaces the record instead of editing it: the transform ignores the current one, so a field
// left empty in `metadata` removes its property from the sidecar. Properties that `readRecord`
// does not know are not touched by the change.
void writeSidecar(const fs::path& photo, const DescriptiveMetadata& metadata) {
  updateSidecar(photo, [&](const DescriptiveMetadata&) { return metadata; });
}

}  // namespace zelto::XMPDescriptive

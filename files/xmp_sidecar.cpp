#include "files/xmp_sidecar.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ranges>
#include <set>
#include <span>
#include <sstream>
#include <unordered_map>

#include "files/sidecar_file.h"
#include "files/xmp_dom.h"
#include "perf/perf.h"
#include "platform/dispatch/parallel_for.h"
#include "platform/fs/atomic_file.h"

namespace zelto {

namespace fs = std::filesystem;

namespace XMPSidecar {

const std::string_view emptyPacket =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
    "rdf:about=\"\"/></rdf:RDF></x:xmpmeta>";

namespace {

constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration | pugi::parse_pi |
                                 pugi::parse_comments | pugi::parse_doctype |
                                 pugi::parse_ws_pcdata;
// Real sidecars nest a few levels (structures in bags in descriptions);
// deeper documents are refused rather than walked.
constexpr std::size_t kMaxDepth = 256;

std::string_view prefixOf(std::string_view qname) {
  auto c = qname.find(':');
  return c == std::string_view::npos ? std::string_view{} : qname.substr(0, c);
}
std::string_view localOf(std::string_view qname) {
  auto c = qname.find(':');
  return c == std::string_view::npos ? qname : qname.substr(c + 1);
}

// The prefix an xmlns attribute binds ("" for a default namespace), or
// nothing for any other attribute. "xmlns:" and "xmlns:a:b" bind nothing:
// no namespace-aware reader takes them as declarations, and a name written
// under such a prefix (":Rating") would be in no namespace for it.
std::optional<std::string_view> boundPrefix(std::string_view attr) {
  if (attr == "xmlns") return std::string_view{};
  if (!attr.starts_with("xmlns:")) return std::nullopt;
  const std::string_view prefix = attr.substr(6);
  if (prefix.empty() || prefix.find(':') != std::string_view::npos) return std::nullopt;
  return prefix;
}

// The prefix bindings in scope while a walk stands on an element: each
// element's xmlns attributes are pushed on entering and popped on leaving,
// so every lookup is one hash probe whatever the document's depth or width.
class Bindings {
 public:
  void enter(pugi::xml_node e) {
    for (pugi::xml_attribute a : e.attributes()) {
      if (auto p = boundPrefix(a.name())) map_[std::string(*p)].emplace_back(a.value());
    }
  }
  void leave(pugi::xml_node e) {
    for (pugi::xml_attribute a : e.attributes()) {
      if (auto p = boundPrefix(a.name())) {
        auto it = map_.find(std::string(*p));
        it->second.pop_back();
        if (it->second.empty()) map_.erase(it);
      }
    }
  }
  const std::string* uri(std::string_view prefix) const {
    auto it = map_.find(std::string(prefix));
    return it == map_.end() ? nullptr : &it->second.back();
  }
  bool names(std::string_view qname, std::string_view local, std::string_view ns) const {
    if (localOf(qname) != local) return false;
    const std::string* u = uri(prefixOf(qname));
    return u && *u == ns;
  }

 private:
  std::unordered_map<std::string, std::vector<std::string>> map_;
};

pugi::xml_node firstElement(pugi::xml_node n) {
  while (n && n.type() != pugi::node_element) n = n.next_sibling();
  return n;
}

// Visits every element below and including `root` in document order,
// without recursion, with `bindings` in scope for it.
template <typename Visit>
void walk(pugi::xml_node root, Bindings& bindings, Visit&& visit) {
  pugi::xml_node cur = root;
  bindings.enter(cur);
  visit(cur);
  for (;;) {
    if (pugi::xml_node child = firstElement(cur.first_child())) {
      cur = child;
      bindings.enter(cur);
      visit(cur);
      continue;
    }
    for (;;) {
      bindings.leave(cur);
      if (cur == root) return;
      if (pugi::xml_node next = firstElement(cur.next_sibling())) {
        cur = next;
        bindings.enter(cur);
        visit(cur);
        break;
      }
      cur = cur.parent();
    }
  }
}

// Throws when any element stands kMaxDepth or more levels deep; one pass
// without recursion, before anything else walks the document.
void checkDepth(pugi::xml_node root, const fs::path& file) {
  std::size_t depth = 0;
  pugi::xml_node cur = root;
  for (;;) {
    if (pugi::xml_node child = firstElement(cur.first_child())) {
      cur = child;
      if (++depth >= kMaxDepth) {
        throw SidecarError(SidecarError::Case::notXML,
                           file.filename().string() + " is nested deeper than " +
                               std::to_string(kMaxDepth) + " elements");
      }
      continue;
    }
    for (;;) {
      if (cur == root) return;
      if (pugi::xml_node next = firstElement(cur.next_sibling())) {
        cur = next;
        break;
      }
      cur = cur.parent();
      --depth;
    }
  }
}

void collectText(pugi::xml_node n, std::string& out) {
  for (pugi::xml_node c : n.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      out += c.value();
    } else if (c.type() == pugi::node_element) {
      collectText(c, out);  // depth bounded by checkDepth
    }
  }
}

// A property in one of our namespaces, as the document may spell it.
struct PropertyName {
  std::string_view local;
  std::string_view ns;
};

// Where a property stands: an attribute of a description or a child
// element of one.
struct PropertySite {
  pugi::xml_node description;
  pugi::xml_attribute attribute;
  pugi::xml_node element;
};

// Every rdf:Description of the packet in document order, and for each
// wanted property every place it stands in any of them.
struct Packet {
  std::vector<pugi::xml_node> descriptions;
  std::vector<std::vector<PropertySite>> sites;  // parallel to the wanted names
};

// An element's own binding of `prefix`, if it declares one.
const char* ownBinding(pugi::xml_node e, std::string_view prefix) {
  for (pugi::xml_attribute a : e.attributes()) {
    auto p = boundPrefix(a.name());
    if (p && *p == prefix) return a.value();
  }
  return nullptr;
}

Packet scanPacket(pugi::xml_node root, const std::vector<PropertyName>& wanted) {
  Packet packet;
  packet.sites.resize(wanted.size());
  Bindings bindings;
  walk(root, bindings, [&](pugi::xml_node e) {
    if (!bindings.names(e.name(), "Description", rdfNamespace)) return;
    packet.descriptions.push_back(e);
    for (pugi::xml_attribute a : e.attributes()) {
      if (boundPrefix(a.name()) || prefixOf(a.name()).empty()) continue;
      for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (bindings.names(a.name(), wanted[i].local, wanted[i].ns)) {
          packet.sites[i].push_back({e, a, {}});
        }
      }
    }
    for (pugi::xml_node c = firstElement(e.first_child()); c; c = firstElement(c.next_sibling())) {
      const std::string_view name = c.name();
      const char* own = ownBinding(c, prefixOf(name));
      const std::string* inherited = own ? nullptr : bindings.uri(prefixOf(name));
      const std::string_view uri = own ? std::string_view(own)
                                       : inherited ? std::string_view(*inherited)
                                                   : std::string_view();
      if (!own && !inherited) continue;
      for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (localOf(name) == wanted[i].local && uri == wanted[i].ns) {
          packet.sites[i].push_back({e, {}, c});
        }
      }
    }
  });
  return packet;
}

std::optional<std::string> siteValue(const std::vector<PropertySite>& sites) {
  if (sites.empty()) return std::nullopt;
  const PropertySite& s = sites.front();
  if (s.attribute) return std::string(s.attribute.value());
  std::string text;
  collectText(s.element, text);
  return text;
}

std::vector<std::optional<std::string>> siteValues(const Packet& packet) {
  std::vector<std::optional<std::string>> values;
  for (const auto& sites : packet.sites) values.push_back(siteValue(sites));
  return values;
}

// Folds the line ends of `doc`'s processing instructions as every XML
// parser reads them (a carriage return, alone or before a line feed, is a
// line feed). pugixml folds those of text, attribute values and comments
// but keeps a processing instruction's as they stand, where a writer could
// give a carriage return only as the reference "&#13;", which a processing
// instruction does not resolve.
void foldLineEndsOfInstructions(pugi::xml_document& doc) {
  struct Fold : pugi::xml_tree_walker {
    bool for_each(pugi::xml_node& node) override {
      const std::string_view value = node.value();
      if (node.type() != pugi::node_pi || value.find('\r') == std::string_view::npos) return true;
      std::string folded;
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\r') {
          folded += value[i];
        } else if (i + 1 == value.size() || value[i + 1] != '\n') {
          folded += '\n';
        }
      }
      node.set_value(folded.c_str());
      return true;
    }
  } fold;
  doc.traverse(fold);
}

// Parses `bytes` into `doc` as UTF-8 text, with the variant XMP URI
// corrected; throws SidecarError. Every reader and writer parses here, so
// a file one refuses (a character XML does not allow, a prefix nothing
// declares) the others refuse too. The URI is corrected whatever else the
// text holds (a stray byte that is not UTF-8 included): the writer's merge
// and the check of its output must see the same names, or the properties
// under the variant URI would stay beside the new ones.
void parsePacket(std::string bytes, pugi::xml_document& doc, const fs::path& file) {
  bytes = dom::utf8Document(std::move(bytes), file);
  dom::requireXMLCharacters(bytes, file);
  const std::string_view from = xmpVariantNamespace;
  for (auto pos = bytes.find(from); pos != std::string::npos; pos = bytes.find(from, pos + xmpNamespace.size())) {
    bytes.replace(pos, from.size(), xmpNamespace);
  }
  auto result = doc.load_buffer(bytes.data(), bytes.size(), kParseFlags, pugi::encoding_utf8);
  if (!result) {
    throw SidecarError(SidecarError::Case::notXML,
                       file.filename().string() + " is not well-formed XML: " +
                           result.description() + " at offset " +
                           std::to_string(result.offset));
  }
  for (pugi::xml_node n : doc.children()) {
    if (n.type() == pugi::node_doctype) {
      throw SidecarError(SidecarError::Case::hasDocumentType,
                         file.filename().string() + " declares a document type, which sidecars may not");
    }
  }
  if (!doc.document_element()) {
    throw SidecarError(SidecarError::Case::notXML, file.filename().string() + " has no root element");
  }
  checkDepth(doc.document_element(), file);
  dom::requireWellFormed(bytes, file);
  dom::requireDeclaredPrefixes(doc, file);
  foldLineEndsOfInstructions(doc);
}

// The wanted properties of the photo's sidecar; nothing when it has no
// readable sidecar with a description.
std::optional<std::vector<std::optional<std::string>>> readProperties(
    const fs::path& photo, const std::vector<PropertyName>& wanted) {
  try {
    const fs::path file = sidecarURL(photo);
    pugi::xml_document doc;
    parsePacket(readFile(file, kMaxSidecarBytes), doc, file);
    Packet packet = scanPacket(doc.document_element(), wanted);
    if (packet.descriptions.empty()) return std::nullopt;
    return siteValues(packet);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string trimmed(std::string_view s) {
  auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

std::optional<std::int64_t> parseRating(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc()) return std::nullopt;
  if (negative) v = -v;
  return std::clamp<std::int64_t>(v, 0, 5);
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The properties `Values` reads and the writer owns, in the order of
// `valuesOf`.
const std::vector<PropertyName>& ownedProperties() {
  static const std::vector<PropertyName> owned = {
      {"Rating", xmpNamespace}, {"Label", xmpNamespace}, {"Flag", appNamespace}};
  return owned;
}

// The label a text names, ignoring case; none for any other text.
ColorLabel labelNamed(std::string_view text) {
  for (ColorLabel c : {ColorLabel::red, ColorLabel::yellow, ColorLabel::green, ColorLabel::blue,
                       ColorLabel::purple}) {
    if (iequals(text, labelName(c))) return c;
  }
  return ColorLabel::none;
}

// The values that the texts of `ownedProperties` give.
Values valuesOf(const std::vector<std::optional<std::string>>& found) {
  Values v;
  if (auto& r = found[0]) v.rating = parseRating(*r);
  if (auto& l = found[1]) v.label = labelNamed(*l);
  if (auto& f = found[2]) v.flag = fromString<Flag>(*f);
  return v;
}

}  // namespace

std::string_view labelName(ColorLabel label) {
  switch (label) {
    case ColorLabel::none: return "";
    case ColorLabel::red: return "Red";
    case ColorLabel::yellow: return "Yellow";
    case ColorLabel::green: return "Green";
    case ColorLabel::blue: return "Blue";
    case ColorLabel::purple: return "Purple";
  }
  return "";
}

fs::path sidecarURL(const fs::path& photo) {
  fs::path p = photo;
  if (p.has_extension()) return p.replace_extension("xmp");
  return fs::path(p.string() + ".xmp");
}

std::optional<Values> read(const fs::path& photo) {
  auto found = readProperties(photo, ownedProperties());
  if (!found) return std::nullopt;
  return valuesOf(*found);
}

std::optional<LocationReader::PlaceFields> readPlace(const fs::path& photo) {
  auto found = readProperties(photo, {{"Location", iptcCoreNamespace},
                                      {"City", photoshopNamespace},
                                      {"State", photoshopNamespace},
                                      {"Country", photoshopNamespace}});
  if (!found) return std::nullopt;
  auto field = [&](std::size_t i) -> std::optional<std::string> {
    if (!(*found)[i]) return std::nullopt;
    std::string t = trimmed(*(*found)[i]);
    if (t.empty()) return std::nullopt;
    return t;
  };
  LocationReader::PlaceFields p{field(0), field(1), field(2), field(3)};
  if (p.isEmpty()) return std::nullopt;
  return p;
}

namespace {

// Last first: a site may stand inside an earlier one's element (in a
// description nested in it), never the other way round, and removing a
// node ends every handle into it.
void removeSites(std::span<const PropertySite> sites) {
  for (PropertySite s : std::ranges::reverse_view(sites)) {
    if (s.attribute) {
      s.description.remove_attribute(s.attribute);
    } else {
      s.description.remove_child(s.element);
    }
  }
}

// The descriptions of the document that holds `description`, and where
// each owned property stands in them.
Packet ownedSites(pugi::xml_node description) {
  return scanPacket(firstElement(description.root().first_child()), ownedProperties());
}

// Throws unless the document holding `description` reads as `wanted` in
// each value `wanted` holds (label none: no label at all).
void requireValues(pugi::xml_node description, const Values& wanted, const fs::path& file) {
  const Values found = valuesOf(siteValues(ownedSites(description)));
  const bool labelHeld = !wanted.label || (*wanted.label == ColorLabel::none ? !found.label : found.label == wanted.label);
  const bool held = (!wanted.rating || found.rating == wanted.rating) && (!wanted.flag || found.flag == wanted.flag) &&
                    labelHeld;
  if (held) return;
  throw SidecarError(SidecarError::Case::notReadBack,
                     file.filename().string() + " would not hold the values written to it; it is left as it was", file);
}

// Every prefix that a name at or below `top` uses or binds.
std::set<std::string, std::less<>> prefixesUsedBelow(pugi::xml_node top) {
  std::set<std::string, std::less<>> used;
  Bindings bindings;
  walk(top, bindings, [&](pugi::xml_node e) {
    used.emplace(prefixOf(e.name()));
    for (pugi::xml_attribute a : e.attributes()) {
      const auto bound = boundPrefix(a.name());
      used.emplace(bound ? *bound : prefixOf(a.name()));
    }
  });
  return used;
}

}  // namespace

}  // namespace XMPSidecar

std::map<fs::path, std::string> SidecarWriter::write(const std::vector<fs::path>& photos,
                                                     std::optional<std::int64_t> rating,
                                                     std::optional<Flag> flag,
                                                     std::optional<ColorLabel> label) {
  std::map<fs::path, std::string> failures;
  for (const auto& [photo, error] : writeEach(photos, rating, flag, label)) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      failures[photo] = e.what();
    }
  }
  return failures;
}

std::map<fs::path, std::exception_ptr> SidecarWriter::writeEach(const std::vector<fs::path>& photos,
                                                                std::optional<std::int64_t> rating,
                                                                std::optional<Flag> flag,
                                                                std::optional<ColorLabel> label,
                                                                std::size_t sideBySide) {
  std::lock_guard serial(serial_);
  std::vector<std::exception_ptr> errors(photos.size());
  parallelForBlocking(photos.size(), [&](std::size_t i) {
    try {
      writeSidecar(photos[i], rating, flag, label);
    } catch (const std::exception&) {
      errors[i] = std::current_exception();
    }
  }, sideBySide);
  std::map<fs::path, std::exception_ptr> failures;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    if (errors[i]) failures[photos[i]] = errors[i];
  }
  return failures;
}

void SidecarWriter::writeSidecar(const fs::path& photo, std::optional<std::int64_t> rating,
                                 std::optional<Flag> flag, std::optional<ColorLabel> label) {
  using namespace XMPSidecar;
  struct SpanGuard {
    Perf::Span span = Perf::begin("xmp.write");
    ~SpanGuard() { span.end(); }
  } timing;
  if (rating) rating = std::clamp<std::int64_t>(*rating, 0, 5);
  // What a reader must find in the bytes written for each value given.
  const Values wanted{rating, flag, label};
  const auto readBack = [&](pugi::xml_node written) { requireValues(written, wanted, sidecarURL(photo)); };
  update(photo, [&](pugi::xml_node first) {
    // Each owned property is taken out wherever it stands and written once,
    // as an attribute of the first description (which no removal reaches:
    // every site stands in it or after it).
    pugi::xml_node desc = ownedSites(first).descriptions.front();
    const std::string xmpPrefix = dom::declare(desc, "xmp", xmpNamespace);
    const std::string appPrefix = dom::declare(desc, "zt", appNamespace);
    auto put = [&](std::size_t site, const std::string& prefix, std::string_view local,
                   std::optional<std::string> value) {
      // Found again for each property: removing one property's sites may
      // have removed another's with them.
      const Packet packet = ownedSites(first);
      std::span<const PropertySite> sites = packet.sites[site];
      // An attribute of the first description keeps its place, so writing
      // the same value again leaves the file as it was.
      if (value && !sites.empty() && sites.front().attribute && sites.front().description == desc) {
        pugi::xml_attribute standing = sites.front().attribute;
        standing.set_value(value->c_str());
        removeSites(sites.subspan(1));
        return;
      }
      removeSites(sites);
      if (!value) return;
      desc.append_attribute((prefix + ":" + std::string(local)).c_str()).set_value(value->c_str());
    };
    if (rating) put(0, xmpPrefix, "Rating", std::to_string(*rating));
    if (label) {
      put(1, xmpPrefix, "Label",
          *label == ColorLabel::none ? std::nullopt : std::optional(std::string(labelName(*label))));
    }
    if (flag) put(2, appPrefix, "Flag", std::string(toString(*flag)));
    return true;
  }, readBack);
}

// Shared helpers for the other sidecar readers and writers (files/xmp_dom.h).
namespace XMPSidecar::dom {

void parse(std::string bytes, pugi::xml_document& doc, const fs::path& file) {
  try {
    parsePacket(std::move(bytes), doc, file);
  } catch (const SidecarError& e) {
    throw SidecarError(e.kase, e.what(), file);
  }
}

void requireXMLCharacters(std::string_view bytes, const fs::path& file) {
  const auto allowed = [](std::uint64_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
  };
  const auto refuse = [&](std::size_t at) {
    throw SidecarError(SidecarError::Case::notXML,
                       file.filename().string() + " holds a character XML does not allow at offset " + std::to_string(at),
                       file);
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x20 && !allowed(b)) refuse(i);
    if (b != '&' || i + 2 >= bytes.size() || bytes[i + 1] != '#') continue;
    const bool hex = bytes[i + 2] == 'x';
    std::uint64_t value = 0;
    std::size_t j = i + (hex ? 3 : 2);
    for (; j < bytes.size() && std::isxdigit(static_cast<unsigned char>(bytes[j])); ++j) {
      if (!hex && !std::isdigit(static_cast<unsigned char>(bytes[j]))) break;
      const int digit = std::isdigit(static_cast<unsigned char>(bytes[j])) ? bytes[j] - '0'
                                                                          : std::tolower(static_cast<unsigned char>(bytes[j])) - 'a' + 10;
      value = std::min<std::uint64_t>(value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit), 0x110000);
    }
    if (j < bytes.size() && bytes[j] == ';' && !allowed(value)) refuse(i);
  }
}

void requireDeclaredPrefixes(const pugi::xml_document& doc, const fs::path& file) {
  Bindings bindings;
  std::optional<std::string> undeclared;  // the first name whose prefix is unbound
  const auto check = [&](std::string_view name) {
    const std::string_view prefix = prefixOf(name);
    if (undeclared || prefix.empty() || prefix == "xml") return;
    const std::string* uri = bindings.uri(prefix);
    if (!uri || uri->empty()) undeclared = std::string(name);
  };
  walk(doc.document_element(), bindings, [&](pugi::xml_node e) {
    check(e.name());
    for (pugi::xml_attribute a : e.attributes()) {
      if (!boundPrefix(a.name()) && prefixOf(a.name()) != "xmlns") check(a.name());
    }
  });
  if (!undeclared) return;
  throw SidecarError(SidecarError::Case::notXML,
                     file.filename().string() + " is not namespace-well-formed XML: the prefix of \"" + *undeclared +
                         "\" is not declared",
                     file);
}

pugi::xml_node description(const pugi::xml_document& doc) {
  Packet packet = scanPacket(doc.document_element(), {});
  return packet.descriptions.empty() ? pugi::xml_node() : packet.descriptions.front();
}

// Walks up from `scope`; parsed documents are at most kMaxDepth deep.
std::optional<std::string> namespaceAt(pugi::xml_node scope, std::string_view prefix) {
  for (pugi::xml_node n = scope; n && n.type() == pugi::node_element; n = n.parent()) {
    if (const char* uri = ownBinding(n, prefix)) return std::string(uri);
  }
  return std::nullopt;
}

bool isElement(pugi::xml_node node, std::string_view local, std::string_view ns) {
  if (node.type() != pugi::node_element || localOf(node.name()) != local) return false;
  auto uri = namespaceAt(node, prefixOf(node.name()));
  return uri && *uri == ns;
}

bool isAttribute(pugi::xml_node owner, pugi::xml_attribute a, std::string_view local, std::string_view ns) {
  const std::string_view name = a.name();
  if (boundPrefix(name) || prefixOf(name).empty() || localOf(name) != local) return false;
  auto uri = namespaceAt(owner, prefixOf(name));
  return uri && *uri == ns;
}

std::string textContent(pugi::xml_node node) {
  std::string text;
  collectText(node, text);
  return text;
}

std::string declare(pugi::xml_node element, std::string_view preferred, std::string_view ns) {
  if (namespaceAt(element, preferred) == ns) return std::string(preferred);
  std::set<std::string, std::less<>> taken = XMPSidecar::prefixesUsedBelow(element);
  std::optional<std::string> other;  // another prefix in scope that names `ns`
  for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent()) {
    for (pugi::xml_attribute a : n.attributes()) {
      const auto bound = boundPrefix(a.name());
      if (!bound) continue;
      // The default namespace never applies to attributes.
      if (!other && !bound->empty() && std::string_view(a.value()) == ns && namespaceAt(element, *bound) == ns) {
        other = std::string(*bound);
      }
      taken.emplace(*bound);
    }
  }
  if (other && taken.count(preferred) != 0) return *other;
  std::string prefix(preferred);
  for (int n = 1; taken.count(prefix) != 0; ++n) prefix = std::string(preferred) + std::to_string(n);
  element.append_attribute(("xmlns:" + prefix).c_str()).set_value(std::string(ns).c_str());
  return prefix;
}

}  // namespace XMPSidecar::dom

}  // namespace zelto

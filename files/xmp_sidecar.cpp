#include "files/xmp_sidecar.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

#include "files/xmp_dom.h"
#include "perf/perf.h"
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
                                 pugi::parse_comments | pugi::parse_doctype;

bool validUTF8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0) return false;
    for (int k = 1; k <= n; ++k) {
      if (i + static_cast<std::size_t>(k) >= s.size() ||
          (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) >> 6) != 2) {
        return false;
      }
    }
    i += static_cast<std::size_t>(n) + 1;
  }
  return true;
}

std::string_view prefixOf(std::string_view qname) {
  auto c = qname.find(':');
  return c == std::string_view::npos ? std::string_view{} : qname.substr(0, c);
}
std::string_view localOf(std::string_view qname) {
  auto c = qname.find(':');
  return c == std::string_view::npos ? qname : qname.substr(c + 1);
}

// The namespace URI bound to `prefix` where `scope` stands.
std::optional<std::string> resolve(pugi::xml_node scope, std::string_view prefix) {
  const std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  for (pugi::xml_node n = scope; n && n.type() == pugi::node_element; n = n.parent()) {
    if (auto a = n.attribute(attr.c_str())) return std::string(a.value());
  }
  return std::nullopt;
}

bool elementIs(pugi::xml_node e, std::string_view local, std::string_view ns) {
  if (e.type() != pugi::node_element || localOf(e.name()) != local) return false;
  auto uri = resolve(e, prefixOf(e.name()));
  return uri && *uri == ns;
}

bool attributeIs(pugi::xml_node owner, pugi::xml_attribute a, std::string_view local,
                 std::string_view ns) {
  const std::string_view name = a.name();
  const auto prefix = prefixOf(name);
  if (prefix.empty() || prefix == "xmlns" || localOf(name) != local) return false;
  auto uri = resolve(owner, prefix);
  return uri && *uri == ns;
}

void collectText(pugi::xml_node n, std::string& out) {
  for (pugi::xml_node c : n.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      out += c.value();
    } else if (c.type() == pugi::node_element) {
      collectText(c, out);
    }
  }
}

std::optional<std::string> propertyValue(pugi::xml_node desc, std::string_view local,
                                         std::string_view ns) {
  for (pugi::xml_attribute a : desc.attributes()) {
    if (attributeIs(desc, a, local, ns)) return std::string(a.value());
  }
  for (pugi::xml_node c : desc.children()) {
    if (elementIs(c, local, ns)) {
      std::string text;
      collectText(c, text);
      return text;
    }
  }
  return std::nullopt;
}

pugi::xml_node descriptionElement(pugi::xml_node n) {
  if (elementIs(n, "Description", rdfNamespace)) return n;
  for (pugi::xml_node c : n.children()) {
    if (c.type() != pugi::node_element) continue;
    if (auto found = descriptionElement(c)) return found;
  }
  return {};
}

// Parses `bytes` into `doc` (variant XMP URI corrected); throws SidecarError.
void parsePacket(std::string bytes, pugi::xml_document& doc, const fs::path& file) {
  if (validUTF8(bytes)) {
    const std::string_view from = xmpVariantNamespace;
    for (auto pos = bytes.find(from); pos != std::string::npos;
         pos = bytes.find(from, pos + xmpNamespace.size())) {
      bytes.replace(pos, from.size(), xmpNamespace);
    }
  }
  auto result = doc.load_buffer(bytes.data(), bytes.size(), kParseFlags);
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
}

// The description element of the photo's sidecar, or nothing.
pugi::xml_node readDescription(const fs::path& photo, pugi::xml_document& doc) {
  try {
    const fs::path file = sidecarURL(photo);
    parsePacket(readFile(file), doc, file);
    return descriptionElement(doc.document_element());
  } catch (const std::exception&) {
    return {};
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
  pugi::xml_document doc;
  pugi::xml_node desc = readDescription(photo, doc);
  if (!desc) return std::nullopt;
  Values v;
  if (auto r = propertyValue(desc, "Rating", xmpNamespace)) v.rating = parseRating(*r);
  if (auto l = propertyValue(desc, "Label", xmpNamespace)) {
    v.label = ColorLabel::none;
    for (ColorLabel c : {ColorLabel::red, ColorLabel::yellow, ColorLabel::green, ColorLabel::blue,
                         ColorLabel::purple}) {
      if (iequals(*l, labelName(c))) v.label = c;
    }
  }
  if (auto f = propertyValue(desc, "Flag", appNamespace)) v.flag = fromString<Flag>(*f);
  return v;
}

std::optional<LocationReader::PlaceFields> readPlace(const fs::path& photo) {
  pugi::xml_document doc;
  pugi::xml_node desc = readDescription(photo, doc);
  if (!desc) return std::nullopt;
  auto field = [&](std::string_view local, std::string_view ns) -> std::optional<std::string> {
    auto v = propertyValue(desc, local, ns);
    if (!v) return std::nullopt;
    std::string t = trimmed(*v);
    if (t.empty()) return std::nullopt;
    return t;
  };
  LocationReader::PlaceFields p{field("Location", iptcCoreNamespace),
                                field("City", photoshopNamespace),
                                field("State", photoshopNamespace),
                                field("Country", photoshopNamespace)};
  if (p.isEmpty()) return std::nullopt;
  return p;
}

// Writer helpers, used below.
void ensureNamespace(pugi::xml_node desc, const char* prefix, std::string_view uri) {
  auto bound = resolve(desc, prefix);
  if (bound && *bound == uri) return;
  const std::string attr = std::string("xmlns:") + prefix;
  if (auto a = desc.attribute(attr.c_str())) {
    a.set_value(std::string(uri).c_str());
  } else {
    desc.append_attribute(attr.c_str()).set_value(std::string(uri).c_str());
  }
}

void removeProperty(pugi::xml_node desc, std::string_view local, std::string_view ns) {
  std::vector<pugi::xml_node> elements;
  for (pugi::xml_node c : desc.children()) {
    if (elementIs(c, local, ns)) elements.push_back(c);
  }
  for (auto& e : elements) desc.remove_child(e);
  for (pugi::xml_attribute a : desc.attributes()) {
    if (attributeIs(desc, a, local, ns)) {
      desc.remove_attribute(a);
      break;
    }
  }
}

}  // namespace XMPSidecar

std::map<fs::path, std::string> SidecarWriter::write(const std::vector<fs::path>& photos,
                                                     std::optional<std::int64_t> rating,
                                                     std::optional<Flag> flag,
                                                     std::optional<ColorLabel> label) {
  std::lock_guard serial(serial_);
  std::map<fs::path, std::string> failures;
  for (const auto& photo : photos) {
    try {
      writeSidecar(photo, rating, flag, label);
    } catch (const std::exception& e) {
      failures[photo] = e.what();
    }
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
  update(photo, [&](pugi::xml_node desc) {
  ensureNamespace(desc, "xmp", xmpNamespace);
  ensureNamespace(desc, "zt", appNamespace);
  if (rating) {
    removeProperty(desc, "Rating", xmpNamespace);
    desc.append_attribute("xmp:Rating").set_value(std::to_string(std::clamp<std::int64_t>(*rating, 0, 5)).c_str());
  }
  if (label) {
    removeProperty(desc, "Label", xmpNamespace);
    if (*label != ColorLabel::none) {
      desc.append_attribute("xmp:Label").set_value(std::string(labelName(*label)).c_str());
    }
  }
  if (flag) {
    removeProperty(desc, "Flag", appNamespace);
    desc.append_attribute("zt:Flag").set_value(std::string(toString(*flag)).c_str());
  }
  return true;
  });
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
pugi::xml_node description(const pugi::xml_document& doc) {
  return descriptionElement(doc.document_element());
}
std::optional<std::string> namespaceAt(pugi::xml_node scope, std::string_view prefix) {
  return resolve(scope, prefix);
}
bool isElement(pugi::xml_node node, std::string_view local, std::string_view ns) {
  return elementIs(node, local, ns);
}
bool isAttribute(pugi::xml_node owner, pugi::xml_attribute a, std::string_view local, std::string_view ns) {
  return attributeIs(owner, a, local, ns);
}
std::string textContent(pugi::xml_node node) {
  std::string text;
  collectText(node, text);
  return text;
}
void declare(pugi::xml_node element, const char* prefix, std::string_view ns) {
  ensureNamespace(element, prefix, ns);
}

}  // namespace XMPSidecar::dom

}  // namespace zelto

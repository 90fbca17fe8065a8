// files/xmp_dom.h: the XMP document helpers that sidecar readers and writers
// share.
//
// pugixml knows nothing of XML namespaces, so elements and attributes are
// matched by local name and by the namespace their prefix resolves to
// through the xmlns declarations in scope, never by the prefix text. A
// sidecar is parsed by the one `parse` below, which refuses anything with a
// document type declaration (so no entity is ever declared or expanded),
// anything that is not well-formed XML with a root element, a character
// XML does not allow, and a name whose prefix nothing declares: what one
// reader or writer refuses, all refuse. The
// Description element is the first rdf:Description found depth first in
// document order, under any prefix and at any depth.
//
// Example:
//   pugi::xml_document doc;
//   XMPSidecar::dom::parse(readFile(file), doc, file);
//   pugi::xml_node desc = XMPSidecar::dom::description(doc);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pugi {
class xml_attribute;
class xml_document;
class xml_node;
}  // namespace pugi

namespace zelto::XMPSidecar::dom {

/// Parses `bytes` into `doc`, with `requireXMLCharacters`,
/// `requireWellFormed` and `requireDeclaredPrefixes`. Throws SidecarError
/// (notXML, hasDocumentType) whose `url` is `file`.
void parse(std::string bytes, pugi::xml_document& doc, const std::filesystem::path& file);
/// The document's text as UTF-8 (files/xmp_encoding.cpp): a byte order
/// mark, UTF-16 or UTF-32, or the 8-bit encoding the XML declaration names
/// is turned into UTF-8, and the declaration then names UTF-8. Text that is
/// UTF-8 already, or declares nothing, comes back as it is, except that a
/// byte starting no UTF-8 sequence is read as its Latin-1 character. Throws
/// SidecarError (notXML) naming `file` for an encoding iconv does not know
/// or bytes that are not text in it.
std::string utf8Document(std::string bytes, const std::filesystem::path& file);
/// Throws SidecarError (notXML) naming `file` when `bytes` hold a character
/// that XML does not allow, as a byte (a control character other than tab,
/// line feed and carriage return) or as a character reference ("&#0;",
/// "&#xD800;", beyond U+10FFFF). The parser takes those in, and "&#0;"
/// even cuts its text short, so a writer refuses the file instead of
/// writing it back changed or as XML no other reader takes.
void requireXMLCharacters(std::string_view bytes, const std::filesystem::path& file);
/// Throws SidecarError (notXML) naming `file` when `bytes`, a document
/// `parse` took in, are not well-formed XML for a conforming parser (an
/// attribute given twice, "--" in a comment, an undeclared entity, anything
/// after the root element...): pugixml builds a tree from those and would
/// write them back changed (files/xmp_well_formed.cpp).
void requireWellFormed(std::string_view bytes, const std::filesystem::path& file);
/// Throws SidecarError (notXML) naming `file` when an element or attribute
/// of `doc` names a prefix that no declaration in scope binds ("xml"
/// aside): what it stands for is unknown, so a writer could neither find
/// its own property there ("xmp:Rating" with "xmp" undeclared) nor leave a
/// new one beside it without other readers seeing both.
void requireDeclaredPrefixes(const pugi::xml_document& doc, const std::filesystem::path& file);
/// The Description element, or a null node when there is none.
pugi::xml_node description(const pugi::xml_document& doc);
/// The namespace that `prefix` ("" for the default namespace) names where
/// `scope` stands; nothing when it is not declared.
std::optional<std::string> namespaceAt(pugi::xml_node scope, std::string_view prefix);
bool isElement(pugi::xml_node node, std::string_view local, std::string_view ns);
bool isAttribute(pugi::xml_node owner, pugi::xml_attribute attribute, std::string_view local,
                 std::string_view ns);
/// All descendant character data of `node`, in document order.
std::string textContent(pugi::xml_node node);
/// A prefix that names `ns` on `element`, for the names the caller adds
/// there: `preferred` when it names `ns` already; else `preferred` declared
/// on `element` when it is free (bound nowhere in scope and used by no name
/// at or below `element`, declared or not); else another prefix in scope
/// that names `ns`; else the first free one of "<preferred>1",
/// "<preferred>2", ... declared on `element`. A prefix in use is never
/// rebound, so no existing name changes its meaning.
std::string declare(pugi::xml_node element, std::string_view preferred, std::string_view ns);

}  // namespace zelto::XMPSidecar::dom

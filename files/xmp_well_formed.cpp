// files/xmp_well_formed.cpp: the check that a sidecar is well-formed XML.
//
// pugixml builds its tree from much that is not XML: an attribute given
// twice, "--" inside a comment, an undeclared entity, a "<" in an attribute
// value, text or a second element after the root. It keeps some of that
// and quietly changes the rest when the tree is written back ("- -",
// "&amp;foo;", the text after the root gone). A sidecar is therefore also
// run through expat, a conforming parser, and refused at its first fault.
// Only the documents pugixml accepted and that declare no document type
// come here, so expat never reads a DTD or expands an entity; it is told
// so all the same.
#include <expat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "files/xmp_dom.h"
#include "files/xmp_sidecar.h"

namespace zelto::XMPSidecar::dom {

namespace {

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

void refuseDocumentType(void* parser, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  XML_StopParser(static_cast<XML_Parser>(parser), XML_FALSE);
}

}  // namespace

void requireWellFormed(std::string_view bytes, const std::filesystem::path& file) {
  // The text is UTF-8 by now (utf8Document), whatever the file held.
  const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
  if (!parser) throw std::bad_alloc();
  XML_SetUserData(parser.get(), parser.get());
  XML_SetStartDoctypeDeclHandler(parser.get(), refuseDocumentType);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // expat counts in int: the bytes go in pieces.
  constexpr std::size_t kPiece = 1 << 20;
  for (std::size_t at = 0;; at += kPiece) {
    const std::string_view piece = bytes.substr(std::min(at, bytes.size()), kPiece);
    const bool last = at + kPiece >= bytes.size();
    if (XML_Parse(parser.get(), piece.data(), static_cast<int>(piece.size()), last) != XML_STATUS_OK) break;
    if (last) return;
  }
  const XML_Error code = XML_GetErrorCode(parser.get());
  const std::string why = code == XML_ERROR_ABORTED ? "a document type declaration" : XML_ErrorString(code);
  throw SidecarError(SidecarError::Case::notXML,
                     file.filename().string() + " is not well-formed XML: " + why + " at offset " +
                         std::to_string(XML_GetCurrentByteIndex(parser.get())),
                     file);
}

}  // namespace zelto::XMPSidecar::dom

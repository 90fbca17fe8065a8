// metadata/xmp_descriptive.h: the descriptive fields of a photo as XMP, in
// its sidecar or in a packet in memory.
//
// The sidecar ("IMG_0412.CR3" → "IMG_0412.xmp", the extension always lower
// case) is shared with rating, colour label and flag, which live as
// attributes of the rdf:Description element; the descriptive properties
// live as its child elements, and each side keeps the other's in place.
// Every write goes through `SidecarWriter::update`, so writes of one
// sidecar file never overlap. Properties, elements are matched by namespace
// and local name (any prefix) and written with these prefixes:
//
//   title      dc:title              language alternative (rdf:Alt)
//   caption    dc:description        language alternative
//   copyright  dc:rights             language alternative
//   creators   dc:creator            ordered list (rdf:Seq)
//   keywords   dc:subject            unordered list (rdf:Bag) of leaf names
//              lr:hierarchicalSubject  rdf:Bag of the "A|B|C" keywords
//   headline   photoshop:Headline    simple text; likewise City, State
//   region     photoshop:State       (region) and Country
//   location   Iptc4xmpCore:Location simple text
//
// The properties of the first rdf:Description and of every Description
// beside it in the same rdf:RDF are read (other writers give each namespace
// a Description of its own); a changed property is rewritten where its
// first element stood, a new one appended to the first Description.
// Reading takes the attribute form first, then each property element in
// document order: the x-default item of its container, else its first
// non-blank item, else (without a container) its text. Readers return
// values untrimmed; writers trim them, write a blank value as no property,
// and leave a sidecar whose normalised values do not change untouched
// (not even rewritten). Only changed properties are rewritten, at the place
// of the old element; other-language items of a language alternative are
// kept after the new default. Other namespaces, attributes, comments and
// processing instructions survive; formatting is re-indented.
//
// Errors: FsError for a sidecar that exists but cannot be read, or cannot
// be written; SidecarError (notXML, hasDocumentType, noDescription, with
// the sidecar's path in `url`) for a refused document. A refused sidecar is
// never rewritten.
//
// Example:
//   MetadataEdit e;
//   e.title = TextChange::set("Dusk");
//   XMPDescriptive::writeSidecar("/p/IMG_1.CR2", e);
//   XMPDescriptive::readSidecar("/p/IMG_1.CR2")->title == "Dusk"
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "metadata/descriptive_metadata.h"
#include "metadata/metadata_edit.h"

namespace zelto::XMPDescriptive {

inline constexpr std::string_view dcNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view lightroomNamespace = "http://ns.adobe.com/lightroom/1.0/";

/// The photo's sidecar path: its last extension replaced by "xmp".
std::filesystem::path sidecarURL(const std::filesystem::path& photo);

/// The sidecar's descriptive metadata; nothing when the sidecar does not
/// exist. Throws as described above.
std::optional<DescriptiveMetadata> readSidecar(const std::filesystem::path& photo);
/// The descriptive metadata of an XMP packet; `source` names it in errors.
DescriptiveMetadata read(std::string_view packet, const std::filesystem::path& source);

/// Hands the sidecar's current metadata (the empty record for a missing
/// sidecar) to `transform` and writes the properties whose normalised value
/// changed. Nothing is written, and no file created, when none did.
void updateSidecar(const std::filesystem::path& photo,
                   const std::function<DescriptiveMetadata(const DescriptiveMetadata&)>& transform);
/// `updateSidecar` with `edit.apply`.
void writeSidecar(const std::filesystem::path& photo, const MetadataEdit& edit);
/// `writeSidecar` with `edit` for each of `photos`, at most `concurrency`
/// sidecars at a time (`SidecarWriter::updateAll`): for each photo in
/// order, the error `writeSidecar` would have thrown, or null.
std::vector<std::exception_ptr> writeSidecars(const std::vector<std::filesystem::path>& photos,
                                              const MetadataEdit& edit, int concurrency);
/// `updateSidecar` that replaces every descriptive property by `metadata`'s:
/// what it leaves absent or empty is removed.
void writeSidecar(const std::filesystem::path& photo, const DescriptiveMetadata& metadata);

/// The record as written: texts trimmed (absent when blank), creators
/// trimmed without blank entries, keywords normalised.
DescriptiveMetadata normalizedForWriting(const DescriptiveMetadata& metadata);

}  // namespace zelto::XMPDescriptive

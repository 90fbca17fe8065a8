/*
 * Reads a photo's sidecar within the size limit and puts into words why one cannot be used, trying
 * the file's kind and size first and its contents after.
 */
#include "files/sidecar_file.h"

#include <pugixml.hpp>

#include "files/xmp_dom.h"
#include "files/xmp_sidecar.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto::XMPSidecar {

std::optional<std::string> readSidecarFile(const std::filesystem::path& file) {
  try {
    return readFile(file, kMaxSidecarBytes);
  } catch (const FsError& e) {
    // A missing sidecar is an ordinary answer; other failures go on to the caller.
    if (e.kase == FsError::Case::notFound) return std::nullopt;
    throw;
  }
}

std::optional<std::string> leftAloneReason(const std::filesystem::path& photo) {
  const auto refusal = readRefusal(sidecarURL(photo), kMaxSidecarBytes);
  if (!refusal) return std::nullopt;
  if (refusal->kase == FsError::Case::tooLarge) return "larger than " + std::to_string(kMaxSidecarBytes >> 20) + " MiB";
  return "not a regular file";
}

namespace {

// A refusal's words without the file's name they start with ("IMG_1.xmp is
// not well-formed XML: ..." gives "not well-formed XML: ...").
std::string withoutName(std::string text, const std::string& name) {
  // The longer lead comes first: matching "IMG_1.xmp " before "IMG_1.xmp is " would leave a stray
  // "is " in the text.
  for (const std::string& lead : {name + " is ", name + " "}) {
    if (text.rfind(lead, 0) == 0) return text.substr(lead.size());
  }
  return text;
}

}  // namespace

std::optional<std::string> unreadReason(const std::filesystem::path& photo) {
  if (auto why = leftAloneReason(photo)) return why;
  const std::filesystem::path file = sidecarURL(photo);
  try {
    const std::optional<std::string> bytes = readSidecarFile(file);
    if (!bytes) return std::nullopt;
    pugi::xml_document doc;
    dom::parse(*bytes, doc, file);
    if (!dom::description(doc)) return "no rdf:Description in it";
    return std::nullopt;
  } catch (const std::exception& e) {
    // Catches parse refusals and read errors alike, so a file that changes after the check above
    // is reported too, not thrown.
    return withoutName(e.what(), file.filename().string());
  }
}

}  // namespace zelto::XMPSidecar

// profiles/lens_library.cpp: finding and reading the lensfun XML files.
//
// pugixml builds a tree rather than reporting events, so the reader walks
// the tree and replays start tag, character data and end tag in document
// order. When the parser stops at an error, the tree holds everything read
// so far, including elements whose end tag never came; those must not
// count as closed (a lens cut off halfway is not a lens). The elements
// still open are the tail of the tree's last element path, and how many of
// that path's deepest elements did close is the number of end tags between
// the last start tag and the error offset.
#include "profiles/lens_library.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include <pugixml.hpp>

#include "platform/core/unicode.h"
#include "platform/fs/app_folders.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"
#include "profiles/lens_index.h"

namespace zelto {
namespace {

// A finite 32-bit float in the C locale; the whole text must be the number
// ("nan" and "inf" are not numbers here: they could not be stored).
std::optional<float> parseNumber(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+' || s.front() == ' ') return std::nullopt;
  float v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Bounds that keep every value interpolated from the samples finite (real
// calibrations stay far inside them): a number beyond its bound reads as one
// that does not parse. Coefficients are weighed and summed in 32-bit floats.
constexpr float kCoefficientLimit = 1000;     // distortion, TCA and vignetting terms
constexpr float kPositionLimit = 100000;      // focal length (mm), aperture, distance (m)
constexpr float kCropFactorMin = 0.01f, kCropFactorMax = 100;

std::optional<float> parseWithin(std::string_view s, float lowest, float highest) {
  const std::optional<float> v = parseNumber(s);
  if (!v || *v < lowest || *v > highest) return std::nullopt;
  return v;
}

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const std::size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// The reading state of one file, fed with replayed parser events.
class LensfunReader {
 public:
  LensLibrary::Database db;

  void start(std::string_view name, const pugi::xml_node& node) {
    text_.clear();
    if (name == "lens") {
      lens_ = LensLibrary::Lens{};
    } else if (name == "camera") {
      camera_ = LensLibrary::Camera{};
    } else if (name == "mount") {
      if (!lens_ && !camera_) {
        inMount_ = true;
        mountName_.clear();
        mountCompat_.clear();
      }
    } else if (name == "model") {
      modelIsTranslated_ = static_cast<bool>(node.attribute("lang"));
    } else if (name == "distortion" || name == "tca" || name == "vignetting") {
      calibration(name, node);
    }
  }

  void characters(std::string_view s) { text_ += s; }

  void end(std::string_view name) {
    // Names are made valid UTF-8 here, so that a recipe holding them reads back equal.
    const std::string value = repairedUTF8(trimmed(text_));
    if (name == "maker") {
      if (lens_) {
        lens_->maker = value;
      } else if (camera_) {
        camera_->maker = value;
      }
    } else if (name == "model") {
      if (lens_) {
        if (lens_->model.empty() && !modelIsTranslated_) lens_->model = value;
        if (!value.empty()) lens_->models.push_back(value);
      } else if (camera_ && !value.empty()) {
        camera_->models.push_back(value);
      }
    } else if (name == "mount") {
      if (inMount_ && !lens_ && !camera_) {
        inMount_ = false;
        if (!mountName_.empty()) {
          for (const std::string& other : mountCompat_) {
            db.compat[mountName_].insert(other);
            db.compat[other].insert(mountName_);
          }
        }
      } else if (lens_ && !value.empty()) {
        lens_->mounts.push_back(value);
      } else if (!lens_ && camera_) {
        camera_->mount = value;
      }
    } else if (name == "name") {
      if (inMount_) mountName_ = value;
    } else if (name == "compat") {
      if (inMount_ && !value.empty()) mountCompat_.push_back(value);
    } else if (name == "cropfactor") {
      const float crop = parseWithin(value, kCropFactorMin, kCropFactorMax).value_or(1.0f);
      if (lens_) {
        lens_->cropFactor = crop;
      } else if (camera_) {
        camera_->cropFactor = crop;
      }
    } else if (name == "lens") {
      if (lens_) {
        if (lens_->model.empty() && !lens_->models.empty()) lens_->model = lens_->models.front();
        db.lenses.push_back(std::move(*lens_));
        lens_.reset();
      }
    } else if (name == "camera") {
      if (camera_) {
        db.cameras.push_back(std::move(*camera_));
        camera_.reset();
      }
    }
    text_.clear();
  }

 private:
  void calibration(std::string_view kind, const pugi::xml_node& node) {
    if (!lens_ || !node.first_attribute()) return;
    const pugi::xml_attribute modelAttr = node.attribute("model");
    const pugi::xml_attribute focalAttr = node.attribute("focal");
    if (!modelAttr || !focalAttr) return;
    const std::optional<float> focal = parseWithin(focalAttr.value(), -kPositionLimit, kPositionLimit);
    if (!focal) return;
    const std::string model = modelAttr.value();
    const auto number = [&](const char* attr, float fallback, float limit) {
      const pugi::xml_attribute a = node.attribute(attr);
      return a ? parseWithin(a.value(), -limit, limit).value_or(fallback) : fallback;
    };
    const auto coef = [&](const char* attr, float fallback) { return number(attr, fallback, kCoefficientLimit); };
    LensLibrary::Sample s{*focal, 0, 0, model, {}};
    if (kind == "distortion") {
      if (model == "poly3") {
        s.k = {coef("k1", 0)};
      } else if (model == "poly5") {
        s.k = {coef("k1", 0), coef("k2", 0)};
      } else if (model == "ptlens") {
        s.k = {coef("a", 0), coef("b", 0), coef("c", 0)};
      } else {
        return;
      }
      lens_->distortion.push_back(std::move(s));
    } else if (kind == "tca") {
      if (model == "poly3") {
        s.k = {coef("vr", 1), coef("cr", 0), coef("br", 0),
               coef("vb", 1), coef("cb", 0), coef("bb", 0)};
      } else if (model == "linear") {
        s.k = {coef("kr", 1), 0, 0, coef("kb", 1), 0, 0};
      } else {
        return;
      }
      lens_->tca.push_back(std::move(s));
    } else {
      if (model != "pa" || !node.attribute("aperture")) return;
      s.aperture = number("aperture", 0, kPositionLimit);
      s.distance = number("distance", 1000, kPositionLimit);
      s.k = {coef("k1", 0), coef("k2", 0), coef("k3", 0)};
      lens_->vignetting.push_back(std::move(s));
    }
  }

  std::optional<LensLibrary::Lens> lens_;
  std::optional<LensLibrary::Camera> camera_;
  std::string mountName_;
  std::vector<std::string> mountCompat_;
  bool inMount_ = false;
  std::string text_;
  bool modelIsTranslated_ = false;
};

// Complete end tags ("</name>") in `xml`, skipping comments, CDATA and
// processing instructions, whose text may look like markup.
std::size_t countEndTags(std::string_view xml) {
  std::size_t count = 0;
  std::size_t i = 0;
  const auto skipPast = [&](std::string_view terminator) {
    const std::size_t at = xml.find(terminator, i);
    i = at == std::string_view::npos ? xml.size() : at + terminator.size();
  };
  while ((i = xml.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = xml.substr(i);
    if (rest.starts_with("<!--")) {
      skipPast("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skipPast("]]>");
    } else if (rest.starts_with("<?")) {
      skipPast("?>");
    } else if (rest.starts_with("</")) {
      const std::size_t close = xml.find('>', i);
      if (close == std::string_view::npos) break;
      ++count;
      i = close + 1;
    } else {
      ++i;
    }
  }
  return count;
}

// Replays the tree as events. `closedLimit` marks the open elements of a
// partial parse: the element at the given depth on the last path and every
// element deeper on it get no end event.
void replay(const pugi::xml_document& doc, LensfunReader& reader,
            const std::vector<pugi::xml_node>& openElements) {
  // A set, not the list: a cut file may leave thousands of elements open.
  std::unordered_set<const pugi::xml_node_struct*> open;
  for (const pugi::xml_node& n : openElements) open.insert(n.internal_object());
  const auto isOpen = [&](const pugi::xml_node& n) { return open.contains(n.internal_object()); };
  // Iterative walk: hostile nesting depth must not exhaust the stack.
  struct Frame {
    pugi::xml_node node;
    pugi::xml_node nextChild;
  };
  std::vector<Frame> stack;
  for (pugi::xml_node top = doc.first_child(); top; top = top.next_sibling()) {
    if (top.type() != pugi::node_element) continue;
    reader.start(top.name(), top);
    stack.push_back({top, top.first_child()});
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (!f.nextChild) {
        if (!isOpen(f.node)) reader.end(f.node.name());
        stack.pop_back();
        continue;
      }
      const pugi::xml_node child = f.nextChild;
      f.nextChild = child.next_sibling();
      if (child.type() == pugi::node_pcdata) {
        reader.characters(child.value());
      } else if (child.type() == pugi::node_element) {
        reader.start(child.name(), child);
        stack.push_back({child, child.first_child()});
      }
    }
  }
}

}  // namespace

bool readLensfunXML(std::string_view xml, LensLibrary::Database& into) {
  pugi::xml_document doc;
  constexpr unsigned options = pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute;
  const pugi::xml_parse_result result =
      doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8);

  std::vector<pugi::xml_node> openElements;
  if (!result) {
    std::vector<pugi::xml_node> lastPath;
    for (pugi::xml_node n = doc;;) {
      pugi::xml_node lastElement;
      for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling()) {
        if (c.type() == pugi::node_element) {
          lastElement = c;
          break;
        }
      }
      if (!lastElement) break;
      lastPath.push_back(lastElement);
      n = lastElement;
    }
    std::size_t closed = 0;
    if (!lastPath.empty()) {
      const std::ptrdiff_t from = lastPath.back().offset_debug();
      // At the end of the input the parser reports the offset of the last
      // byte, which may be the '>' of a complete end tag; a mismatched end
      // tag is reported at its name, before its '>'. So the byte at the
      // offset belongs to what was read.
      const std::ptrdiff_t to =
          std::min<std::ptrdiff_t>(result.offset + 1, static_cast<std::ptrdiff_t>(xml.size()));
      if (from >= 0 && to > from) {
        closed = countEndTags(xml.substr(static_cast<std::size_t>(from),
                                         static_cast<std::size_t>(to - from)));
      }
    }
    const std::size_t open = lastPath.size() - std::min(closed, lastPath.size());
    openElements.assign(lastPath.begin(), lastPath.begin() + static_cast<std::ptrdiff_t>(open));
  }

  LensfunReader reader;
  replay(doc, reader, openElements);
  if (!result && reader.db.lenses.empty()) return false;
  for (LensLibrary::Lens& l : reader.db.lenses) into.lenses.push_back(std::move(l));
  for (LensLibrary::Camera& c : reader.db.cameras) into.cameras.push_back(std::move(c));
  for (auto& [mount, fits] : reader.db.compat) into.compat[mount].merge(fits);
  return true;
}

LensLibrary& LensLibrary::shared() {
  static LensLibrary library;
  return library;
}

std::vector<std::filesystem::path> LensLibrary::defaultDirectories() {
  std::vector<std::filesystem::path> dirs;
  if (const char* env = std::getenv("LENSFUN_DB_PATH")) dirs.emplace_back(env);
  dirs.emplace_back("/usr/share/lensfun/version_1");
  dirs.emplace_back("/usr/local/share/lensfun/version_1");
  const AppFolders folders = AppFolders::fromEnvironment();
  dirs.push_back(folders.home / ".local/share/lensfun/version_1");
  dirs.push_back(folders.data / "lensfun/version_1");
  return dirs;
}

LensLibrary::LensLibrary(std::vector<std::filesystem::path> directories)
    : directories_(std::move(directories)) {}

LensLibrary::~LensLibrary() = default;

const LensLibrary::Database& LensLibrary::database() {
  std::lock_guard guard(lock_);
  if (!database_) loadLocked();
  return *database_;
}

bool LensLibrary::hasDatabase() { return !database().lenses.empty(); }

void LensLibrary::loadLocked() {
  Database db;
  for (const std::filesystem::path& dir : directories_) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      files.push_back(it->path());
    }
    if (ec) continue;
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename().native() < b.filename().native(); });
    for (const std::filesystem::path& file : files) {
      if (file.extension() != ".xml") continue;
      std::string bytes;
      try {
        bytes = readFile(file);
      } catch (const Error&) {
        db.skippedFiles.push_back(file);
        continue;
      }
      if (!readLensfunXML(bytes, db)) db.skippedFiles.push_back(file);
    }
  }
  index_ = std::make_unique<const lens_detail::LensIndex>(db);
  database_ = std::move(db);
}

}  // namespace zelto

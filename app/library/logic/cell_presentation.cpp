/*
 * Turns a photo's summary, cull marks and edit state into plain values for painting and speaking a
 * cell. `cellBadgeModel` reduces the state to what the cell style may show, `badgePills` lays that
 * out as pills by corner, and `pillSize` and `pillOrigin` place them. The other functions choose
 * opacity, ring and wording by fixed precedence, where the first matching state usually decides.
 * No state is kept between calls.
 */
#include "app/library/logic/cell_presentation.h"

#include <algorithm>
#include <cmath>

namespace zelto {

namespace {

std::string stars(std::int64_t n) {
  std::string s;
  for (std::int64_t i = 0; i < n; ++i) s += "\u2605";
  return s;
}

// Both colours are set alike, as only a `symbol2` piece has a use for a second one.
BadgePiece symbol(std::string name, BadgeColor c = BadgeColor::white) {
  return {BadgePiece::Kind::symbol, std::move(name), c, c};
}
BadgePiece text(std::string t, BadgeColor c = BadgeColor::white) {
  return {BadgePiece::Kind::text, std::move(t), c, c};
}

// A defect outranks being best: a blurry best of 4 gives "aqi.medium", "star.fill" and "4", all
// orange rather than yellow. A photo with no defect and no group gives no pieces, and `badgePills`
// then drops the pill.
std::vector<BadgePiece> cullPieces(const CullBadge& c) {
  std::vector<BadgePiece> pieces;
  BadgeColor color = c.isBest ? BadgeColor::yellow : BadgeColor::white;
  if (c.blurry || c.closedEyes) {
    color = BadgeColor::orange;
    if (c.blurry) pieces.push_back(symbol("aqi.medium", color));
    if (c.closedEyes) pieces.push_back(symbol("eye.slash", color));
  }
  if (c.groupSize >= 2) {
    pieces.push_back(symbol(c.isBest ? "star.fill" : "square.on.square", color));
    pieces.push_back(text(std::to_string(c.groupSize), color));
  }
  return pieces;
}

void addFlag(std::vector<BadgePiece>& pieces, Flag flag) {
  if (flag == Flag::pick) pieces.push_back(symbol("flag.fill"));
  if (flag == Flag::reject) pieces.push_back(symbol("xmark.circle.fill", BadgeColor::red));
}

}  // namespace

// Has to agree with the conditions in `badgePills`: a badge added there needs its test here too,
// or a cell showing only that badge counts as empty. Compact models look at the flag and edited
// mark alone, as the compact branch there does.
bool CellBadgeModel::isEmpty() const {
  if (compact) return flag == Flag::none && !edited;
  const bool cullEmpty = !cull || (!cull->blurry && !cull->closedEyes && cull->groupSize <= 1);
  return flag == Flag::none && rating == 0 && label == ColorLabel::none && stackCount <= 1 &&
         versionCount <= 1 && !edited && cullEmpty && !missing && !damaged;
}

std::optional<BadgeColor> labelColor(ColorLabel label) {
  switch (label) {
    case ColorLabel::red: return BadgeColor::red;
    case ColorLabel::yellow: return BadgeColor::yellow;
    case ColorLabel::green: return BadgeColor::green;
    case ColorLabel::blue: return BadgeColor::blue;
    case ColorLabel::purple: return BadgeColor::purple;
    case ColorLabel::none: break;
  }
  return std::nullopt;
}

std::vector<BadgePill> badgePills(const CellBadgeModel& m) {
  std::vector<BadgePill> pills;
  // Drops pills without pieces, so the code below can build one for a corner first and leave it
  // out if nothing was put in.
  auto add = [&](BadgePill p) {
    if (!p.pieces.empty()) pills.push_back(std::move(p));
  };
  if (m.compact) {
    BadgePill flag{BadgeCorner::topRight, 2, 9, 0, false, {}};
    addFlag(flag.pieces, m.flag);
    add(flag);
    if (m.edited) add({BadgeCorner::bottomRight, 2, 8, 0.6, false, {symbol("slider.horizontal.3")}});
    return pills;
  }
  BadgePill marks{BadgeCorner::bottomLeft, 4, 11, 0.55, false, {}};
  addFlag(marks.pieces, m.flag);
  if (m.rating > 0) marks.pieces.push_back(text(stars(m.rating), BadgeColor::yellow));
  if (auto c = labelColor(m.label)) marks.pieces.push_back({BadgePiece::Kind::dot, {}, *c, *c});
  add(marks);
  if (m.stackCount > 1) {
    add({BadgeCorner::topLeft, 5, 11, 0.6, true,
         {symbol("square.stack.3d.down.right.fill"), text(std::to_string(m.stackCount))}});
  }
  BadgePill edits{BadgeCorner::bottomRight, 5, 11, 0.6, false, {}};
  if (m.edited) edits.pieces.push_back(symbol("slider.horizontal.3"));
  if (m.versionCount > 1) {
    edits.pieces.push_back(symbol("square.on.square"));
    edits.pieces.push_back(text(std::to_string(m.versionCount)));
  }
  add(edits);
  // The top right corner holds one pill, so a missing or damaged original displaces the cull
  // marks.
  if (m.missing || m.damaged) {
    // A damaged file's mark is red: what it holds will not come back by reconnecting anything.
    add({BadgeCorner::topRight, 5, 11, 0.6, false,
         {{BadgePiece::Kind::symbol2, "exclamationmark.triangle.fill", BadgeColor::black,
           m.missing ? BadgeColor::orange : BadgeColor::red}}});
  } else if (m.cull) {
    add({BadgeCorner::topRight, 5, 10, 0.5, false, cullPieces(*m.cull)});
  }
  return pills;
}

// Two pieces of 10 × 9 and 6 × 12 with cap height 8 give width 10 + 6 + 3 + 2·5 = 29 and height 12
// + 4 = 16. The early return also keeps the unsigned `size() - 1` from wrapping round when there
// are no pieces.
PillSize pillSize(const std::vector<PillSize>& pieces, double capHeight) {
  if (pieces.empty()) return {};
  double width = 0, height = 0;
  for (const PillSize& p : pieces) {
    width += p.width;
    height = std::max(height, p.height);
  }
  width += kPieceGap * static_cast<double>(pieces.size() - 1) + 2 * kPillPadding;
  return {std::ceil(width), std::ceil(std::max(height, capHeight) + kPillExtraHeight)};
}

// The margin is measured from the corner's own edges. A 29 × 16 pill at the bottom right of a 100
// × 80 cell with margin 5 starts at x = 100 − 5 − 29 = 66, y = 80 − 5 − 16 = 59.
std::pair<double, double> pillOrigin(BadgeCorner corner, double margin, double cellWidth, double cellHeight,
                                     PillSize size) {
  const bool left = corner == BadgeCorner::topLeft || corner == BadgeCorner::bottomLeft;
  const bool top = corner == BadgeCorner::topLeft || corner == BadgeCorner::topRight;
  const double x = left ? margin : cellWidth - margin - size.width;
  const double y = top ? margin : cellHeight - margin - size.height;
  return {std::round(x), std::round(y)};
}

// Rejection is tested first, so a rejected photo whose original is missing gets 0.4, not 0.55.
double cellOpacity(const std::optional<ImageSummary>& s, CellStyle style) {
  if (!s) return 1;
  if (s->flag == Flag::reject) return 0.4;
  if (style == CellStyle::grid && s->isMissing) return 0.55;
  return 1;
}

// The cursor's ring wins over the selection's. In the strip a photo that is selected but not the
// cursor gets width 0, hence no ring.
CellRing cellRing(bool isCursor, bool isSelected, CellStyle style) {
  if (isCursor) return {style == CellStyle::grid ? 3.0 : 2.0, 1};
  if (isSelected && style == CellStyle::grid) return {2, 0.6};
  return {};
}

bool showsHover(bool hovering, bool isSelected, CellStyle style) {
  return hovering && !isSelected && style == CellStyle::grid;
}

std::string damageNote(const ImageSummary& s) { return s.damage ? "Damaged: " + *s.damage : std::string(); }

namespace {
constexpr const char* kFileUnanswered = "the file does not answer, though other files of its volume do";
}

// Stays empty while the whole volume is silent, since the wording claims that other files of it do
// answer.
std::string fileUnansweredNote(const ImageSummary& s) {
  return s.isFileUnanswered && !s.isUnanswered ? std::string("The original file cannot be read now: ") + kFileUnanswered
                                               : std::string();
}

// Goes from the widest cause to the narrowest: a volume that is away or silent explains more than
// the state of one file, and "not found" is said only when none of the others holds. By the third
// test `isUnanswered` is false, so `fileUnansweredNote` returns its text there.
std::string unreachableOriginalNote(const ImageSummary& s) {
  if (s.isOffline) return "The original cannot be read now: its volume is not connected";
  if (s.isUnanswered) return "The original cannot be read now: its volume does not answer";
  if (s.isFileUnanswered) return fileUnansweredNote(s);
  if (s.isMissing) return "The original file was not found at its recorded location";
  return {};
}

// Collects lines in reading order, name first. Without a summary the name is an empty line, which
// the join at the end skips, so a cell with nothing to say gets an empty string.
std::string cellTooltip(const std::optional<ImageSummary>& s, const std::optional<CullBadge>& cull, bool edited,
                        CellStyle style, PreviewProblem problem) {
  std::vector<std::string> lines;
  lines.push_back(s ? s->fileName : std::string());
  const bool damaged = s && s->damage;
  if (damaged) lines.push_back(damageNote(*s));
  if (cull && !damaged) {  // no verdict on pixels the file does not hold
    if (cull->blurry) lines.push_back("Likely blurry");
    if (cull->closedEyes) lines.push_back("Someone has closed eyes");
    if (cull->groupSize >= 2) {
      lines.push_back((cull->isBest ? "Best of " : "One of ") + std::to_string(cull->groupSize) + " similar shots");
    }
  }
  if (edited) lines.push_back("Edited");
  // A file last found missing is not known to be so while its volume does not answer.
  if (s && s->isMissing && !s->isUnanswered && !s->isFileUnanswered && style == CellStyle::grid) {
    lines.push_back("The original file was not found at its recorded location");
  }
  // With no `default`, a compiler that checks switches over enums can point out a newly added
  // problem that has no line here.
  switch (problem) {
    case PreviewProblem::none:
    case PreviewProblem::loading: break;
    case PreviewProblem::preparing:
      lines.push_back("Preparing preview: the file holds no embedded preview, so one is made from its RAW data");
      break;
    case PreviewProblem::undecodable: lines.push_back("No preview: the file could not be decoded"); break;
    case PreviewProblem::unreadable: lines.push_back("No preview: the file could not be read"); break;
    case PreviewProblem::offline:
      lines.push_back("The original is on a volume that is not connected");
      break;
    case PreviewProblem::unanswered: lines.push_back("Its volume does not answer"); break;
    case PreviewProblem::fileUnanswered:
      lines.push_back(std::string("No preview: ") + kFileUnanswered);
      break;
  }
  std::string out;
  for (const std::string& l : lines) {
    if (l.empty()) continue;
    // The line feed goes in only once there is text before it, so the result never starts or ends
    // with one.
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

// Same precedence as `unreachableOriginalNote`, so placeholder and note name the same cause; a
// missing file is no volume problem and gives `none`.
PreviewProblem volumeProblem(const ImageSummary& s) {
  if (s.isOffline) return PreviewProblem::offline;
  if (s.isUnanswered) return PreviewProblem::unanswered;
  return s.isFileUnanswered ? PreviewProblem::fileUnanswered : PreviewProblem::none;
}

PreviewProblem unreadProblem(const ImageSummary& s) {
  return s.isBeingRead ? PreviewProblem::loading : PreviewProblem::unreadable;
}

OriginalReach originalReach(const ImageSummary& s) {
  // Filled by position with four bools: reordering the fields of `OriginalReach` would still
  // compile but mix up the causes.
  return {s.isMissing, s.isOffline, s.isUnanswered, s.isFileUnanswered};
}

std::string placeholderCaption(PreviewProblem problem) {
  switch (problem) {
    case PreviewProblem::loading: return "Loading preview…";
    case PreviewProblem::preparing: return "Preparing preview…";
    case PreviewProblem::undecodable:
    case PreviewProblem::unreadable: return "No preview";
    case PreviewProblem::unanswered: return "Volume does not answer";
    case PreviewProblem::fileUnanswered: return "File does not answer";
    // No words are drawn for an offline volume; `cellTooltip` is where that problem gets its text.
    case PreviewProblem::none:
    case PreviewProblem::offline: break;
  }
  return {};
}

// Gives, for example, "IMG_0001.dng, 3 stars, picked"; an unrated photo has no stars part.
std::string cellAccessibilityDescription(const std::optional<ImageSummary>& s) {
  if (!s) return "Photo";
  std::string out = s->fileName;
  if (s->rating >= 1) out += ", " + std::to_string(s->rating) + " stars";
  if (s->flag == Flag::pick) out += ", picked";
  if (s->flag == Flag::reject) out += ", rejected";
  return out;
}

CellBadgeModel cellBadgeModel(const std::optional<ImageSummary>& s, std::int64_t versionCount, bool edited,
                              const std::optional<CullBadge>& cull, CellStyle style) {
  CellBadgeModel m;
  m.flag = s ? s->flag : Flag::none;
  m.edited = edited;
  // Leaves the other fields at their defaults, so two strip models compare equal when only the
  // rating, label or stack differs.
  if (style == CellStyle::strip) {
    m.compact = true;
    return m;
  }
  if (s) {
    m.rating = s->rating;
    m.label = s->label;
    m.missing = s->isMissing;
    m.damaged = s->damage.has_value();
    // A photo without a stack count gets 0, which draws no stack badge.
    m.stackCount = s->stackCount.value_or(0);
  }
  m.versionCount = versionCount;
  // Cull marks are withheld from a damaged photo, as in its tooltip.
  if (!m.damaged) m.cull = cull;
  return m;
}

std::string dayHeaderCountText(std::int64_t count) {
  return count == 1 ? "1 photo" : std::to_string(count) + " photos";
}

// Takes the count as finished text, such as "12 photos" from `dayHeaderCountText`, not as a
// number.
std::string dayHeaderAccessibleName(const std::string& title, const std::string& count) {
  return title + ", " + count;
}

}  // namespace zelto

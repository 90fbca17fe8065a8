// app/library/logic/cell_presentation.h: what a grid or filmstrip cell shows of its photo.
//
// Plain values and pure functions, without Qt: which badges a cell draws
// (`CellBadgeModel` and the pills it turns into), its opacity, its ring, its
// tooltip and accessibility texts, and the texts of a day's header band. The
// collection view builds these from a photo's `CellState` and paints them;
// keeping them here lets every rule be tested as a table.
//
// Pills sit in the cell's corners; each is a row of pieces (symbols, text,
// colour dots) on a dark capsule. Grid cells get the full model; filmstrip
// cells a compact one that shows only the flag and the edited mark.
//
// Example:
//   CellBadgeModel m{.flag = Flag::pick, .rating = 3, .label = ColorLabel::green};
//   badgePills(m)  // one bottom-left pill: flag, "★★★", green dot
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_types.h"

namespace zelto {

/// The cull marks of one photo as the grid shows them.
struct CullBadge {
  bool blurry = false;
  bool closedEyes = false;
  std::int64_t groupSize = 0;  // photos in its look-alike group; below 2: no group
  bool isBest = false;
  bool operator==(const CullBadge&) const = default;
};

struct CellBadgeModel {
  Flag flag = Flag::none;
  std::int64_t rating = 0;
  ColorLabel label = ColorLabel::none;
  std::int64_t stackCount = 0;    // 0 or 1: no stack badge
  std::int64_t versionCount = 1;  // virtual copies of the photo
  std::optional<CullBadge> cull;
  bool missing = false;  // the original was not found
  bool damaged = false;  // its RAW data do not decode whole
  bool edited = false;
  bool compact = false;  // filmstrip: flag and edited mark only
  bool operator==(const CellBadgeModel&) const = default;
  /// True when the model draws nothing.
  bool isEmpty() const;
};

enum class BadgeColor { white, black, red, orange, yellow, green, blue, purple };
enum class BadgeCorner { topLeft, topRight, bottomLeft, bottomRight };

/// One element of a pill.
struct BadgePiece {
  enum class Kind { symbol, symbol2, text, dot };
  Kind kind = Kind::symbol;
  std::string name;  // symbol name, or the text of a text piece
  BadgeColor color = BadgeColor::white;
  BadgeColor second = BadgeColor::white;  // symbol2 only
  bool operator==(const BadgePiece&) const = default;
};

struct BadgePill {
  BadgeCorner corner = BadgeCorner::bottomLeft;
  double margin = 4;         // points from both edges of the corner
  double fontSize = 11;      // points
  double backgroundAlpha = 0;  // black capsule; 0: none
  bool isStack = false;      // its rectangle is the stack badge's hit area
  std::vector<BadgePiece> pieces;
  bool operator==(const BadgePill&) const = default;
};

/// The pills of a model in drawing order; empty for an empty model.
std::vector<BadgePill> badgePills(const CellBadgeModel& m);
/// The colour dot of a label; nullopt for `none`.
std::optional<BadgeColor> labelColor(ColorLabel label);

/// Pill geometry: the gap between pieces, the padding at both ends, the
/// extra height over the tallest piece, and the side of a colour dot.
inline constexpr double kPieceGap = 3, kPillPadding = 5, kPillExtraHeight = 4, kDotSide = 9;
/// The pill's width and height from its pieces' sizes and the font's cap height.
struct PillSize {
  double width = 0, height = 0;
};
PillSize pillSize(const std::vector<PillSize>& pieces, double capHeight);
/// The pill's top-left corner in a cell of `cellWidth` × `cellHeight` (y downward),
/// rounded to whole points.
std::pair<double, double> pillOrigin(BadgeCorner corner, double margin, double cellWidth, double cellHeight,
                                     PillSize size);

enum class CellStyle { grid, strip };

/// Opacity of the whole cell: 0.4 for a rejected photo, 0.55 for a missing
/// original in the grid, else 1.
double cellOpacity(const std::optional<ImageSummary>& s, CellStyle style);

/// What the ring shows. Width 0: no ring.
struct CellRing {
  double width = 0;
  double alpha = 1;  // of the accent colour
  bool operator==(const CellRing&) const = default;
};
CellRing cellRing(bool isCursor, bool isSelected, CellStyle style);
/// True when the hover highlight shows.
bool showsHover(bool hovering, bool isSelected, CellStyle style);

/// Why a cell shows its placeholder instead of a thumbnail. `loading`: its
/// thumbnail is being read and has not come within a moment; `preparing`:
/// the file holds no usable embedded preview and its picture is being
/// rendered from the RAW data; `undecodable`: that render failed;
/// `offline`: its archive volume is not connected; `unanswered`: its volume
/// does not answer (a share whose server stopped); `fileUnanswered`: the
/// file alone does not answer while its volume does.
enum class PreviewProblem { none, loading, preparing, undecodable, unreadable, offline, unanswered, fileUnanswered };

/// What the photo's volume, or its file alone, keeps a cell from reading:
/// `offline`, `unanswered`, `fileUnanswered` or `none`.
PreviewProblem volumeProblem(const ImageSummary& s);
/// What a cell says whose preview got no answer though nothing is known to
/// keep it from its file: `loading` while the library looks whether the
/// file answers (`isBeingRead`), else `unreadable`.
PreviewProblem unreadProblem(const ImageSummary& s);

/// What keeps a photo's original out of reach as its summary says: not
/// found, its archive volume not connected, its volume or its file silent. A cell whose
/// preview failed asks again when this changes.
struct OriginalReach {
  bool missing = false;
  bool offline = false;
  bool unanswered = false;
  bool fileUnanswered = false;
  bool operator==(const OriginalReach&) const = default;
};
OriginalReach originalReach(const ImageSummary& s);

/// The words drawn in the middle of a placeholder: "Loading preview…"
/// while a slow read goes on, "Preparing preview…" while a picture is rendered, "No preview" when the file cannot be read
/// or decoded, "Volume does not answer", else none (empty).
std::string placeholderCaption(PreviewProblem problem);

/// "Damaged: " and why the photo's RAW data do not decode whole; empty for
/// a photo not known to be damaged. The grid, the loupe and the info panel
/// say it in these words.
std::string damageNote(const ImageSummary& s);
/// "The original file cannot be read now: it does not answer, …" for a
/// file that alone does not answer while its volume does (`isFileUnanswered`),
/// else empty: what the loupe and the info panel say of it.
std::string fileUnansweredNote(const ImageSummary& s);

/// Why the original cannot be read now, as the loupe says it over what the
/// caches hold: its volume not connected or not answering, the file alone
/// not answering (`fileUnansweredNote`), or the file not found; empty when
/// it can be read.
std::string unreachableOriginalNote(const ImageSummary& s);

/// The cell's tooltip lines joined by line feeds; empty for no tooltip.
std::string cellTooltip(const std::optional<ImageSummary>& s, const std::optional<CullBadge>& cull, bool edited,
                        CellStyle style, PreviewProblem problem);
/// "Photo" without a summary; else the file name, the stars and the flag, joined by ", ".
std::string cellAccessibilityDescription(const std::optional<ImageSummary>& s);

/// The badge model of a cell from its photo's state.
CellBadgeModel cellBadgeModel(const std::optional<ImageSummary>& s, std::int64_t versionCount, bool edited,
                              const std::optional<CullBadge>& cull, CellStyle style);

/// "1 photo", else the count and " photos".
std::string dayHeaderCountText(std::int64_t count);
/// What accessibility reads for a day band: the title, ", " and the count.
std::string dayHeaderAccessibleName(const std::string& title, const std::string& count);
/// The day band's tooltip.
inline constexpr const char* kDayHeaderTip = "Click to select this day";

}  // namespace zelto

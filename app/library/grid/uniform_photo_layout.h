// app/library/grid/uniform_photo_layout.h: where every cell of the photo grid and the filmstrip lies.
//
// All cells of one layout have the same size, so every position follows from
// the item's index by arithmetic: nothing is measured and no per-item
// geometry is stored. The grid fills the visible width with square cells in
// a wanted number of columns and, when day groups cover the photo list
// exactly, breaks the list into capture days with a 34-point header band
// (the full content width, insets ignored) above each day. The filmstrip is
// one row of fixed-size cells, centred vertically.
//
// A grid narrower than its columns need does not hide photos: the column
// count shrinks until cells keep the minimum side of 24 points, and only
// when even one column does not fit does the content grow wider than the
// view, which then scrolls horizontally.
//
// Coordinates are points with y growing downward. `prepare` computes the
// geometry for a visible size and item count; the queries answer from that
// preparation in time proportional to the visible items plus the logarithm
// of the number of groups.
//
// Example:
//   UniformPhotoLayout grid = UniformPhotoLayout::grid();
//   grid.setColumnCount(6);
//   grid.prepare(1000, 700, 13);
//   grid.cell()       // {164, 164}
//   grid.frame(7)     // {169, 168, 164, 164}
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/library/logic/library_types.h"

namespace zelto {

struct LayoutSize {
  double width = 0;
  double height = 0;
  bool operator==(const LayoutSize&) const = default;
};

/// A rectangle; `contains` is half-open: [x, x + width) × [y, y + height).
struct LayoutRect {
  double x = 0, y = 0, width = 0, height = 0;
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool isEmpty() const { return width <= 0 || height <= 0; }
  bool contains(double px, double py) const { return px >= x && px < maxX() && py >= y && py < maxY(); }
  bool intersects(const LayoutRect& o) const {
    return x < o.maxX() && o.x < maxX() && y < o.maxY() && o.y < maxY();
  }
  LayoutRect insetBy(double d) const { return {x + d, y + d, width - 2 * d, height - 2 * d}; }
  bool operator==(const LayoutRect&) const = default;
};

class UniformPhotoLayout {
 public:
  enum class Axis { grid, strip };

  /// One element a rectangle reaches: a photo cell or a day's header band.
  struct Element {
    enum class Kind { item, header };
    Kind kind = Kind::item;
    std::int64_t index = 0;  // item index, or group index for a header
    LayoutRect frame;
    bool operator==(const Element&) const = default;
  };

  static constexpr double headerHeight = 34;
  static constexpr double minimumSide = 24;

  /// The grid: spacing 2, insets 2 × 2, cells sized from the width.
  static UniformPhotoLayout grid();
  /// The filmstrip: 84 × 64 cells, spacing 4, insets 8 × 6.
  static UniformPhotoLayout strip();

  Axis axis() const { return axis_; }
  LayoutSize itemSize() const { return itemSize_; }
  double spacing() const { return spacing_; }
  LayoutSize inset() const { return inset_; }

  /// The wanted column count (values below 1 act as 1); true when it changed.
  bool setColumnCount(std::int64_t n);
  std::int64_t columnCount() const { return columnCount_; }
  /// The day runs of the list; true when they changed.
  bool setGroups(std::vector<DayGroup> groups);
  const std::vector<DayGroup>& groups() const { return groups_; }
  /// Told the effective grid column count each time `prepare` changes it.
  /// It runs inside `prepare`: a caller that must not react within a
  /// layout pass defers its work.
  void setOnColumnsChange(std::function<void(std::int64_t)> f) { onColumnsChange_ = std::move(f); }

  /// Computes the geometry for a visible area of `width` × `height` and
  /// `count` items.
  void prepare(double width, double height, std::int64_t count);

  LayoutSize cell() const { return cell_; }
  std::int64_t columns() const { return columns_; }
  std::int64_t count() const { return count_; }
  /// The content size: at least the visible width in the grid.
  LayoutSize extent() const { return extent_; }
  double originX() const { return originX_; }
  /// The top of each group's header band, then one closing value; empty
  /// unless the grid is grouped.
  const std::vector<double>& groupTops() const { return groupTops_; }
  bool isGrouped() const { return !groupTops_.empty() && groupTops_.size() == groups_.size() + 1; }

  /// True when a new visible size needs a new preparation: a new width for
  /// the grid, a new height for the strip.
  bool shouldInvalidate(double width, double height) const;

  /// The frame of item `i` (any index; indices outside every group follow
  /// the plain grid).
  LayoutRect frame(std::int64_t i) const;
  /// The header band of group `g`; nullopt without grouping or for an index
  /// that has no group.
  std::optional<LayoutRect> headerFrame(std::int64_t g) const;
  /// The items and header bands `rect` reaches, in increasing order, each
  /// group's header before its items.
  std::vector<Element> elements(const LayoutRect& rect) const;
  /// The group whose header band contains the point, if any.
  std::optional<std::int64_t> headerIndex(double x, double y) const;
  /// The item whose cell contains the point (not the spacing between cells).
  std::optional<std::int64_t> itemAt(double x, double y) const;
  /// The group holding item `i` (binary search), if any.
  std::optional<std::int64_t> groupIndexContaining(std::int64_t i) const;

 private:
  explicit UniformPhotoLayout(Axis axis) : axis_(axis) {}
  LayoutRect plainFrame(std::int64_t i) const;
  void appendItems(std::vector<Element>& out, std::int64_t begin, std::int64_t end) const;
  std::pair<std::size_t, std::size_t> groupRange(const LayoutRect& rect) const;
  void groupedElements(const LayoutRect& rect, std::vector<Element>& out) const;

  Axis axis_;
  LayoutSize itemSize_;
  std::int64_t columnCount_ = 6;
  double spacing_ = 0;
  LayoutSize inset_;
  std::function<void(std::int64_t)> onColumnsChange_;
  std::vector<DayGroup> groups_;

  LayoutSize available_;
  LayoutSize cell_;
  std::int64_t columns_ = 1;
  std::int64_t count_ = 0;
  LayoutSize extent_;
  double originX_ = 0;
  std::vector<double> groupTops_;
};

}  // namespace zelto

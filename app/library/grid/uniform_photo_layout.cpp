/*
 * Computes where photos lie in a grid, optionally split into day groups with headers, or in a
 * one-row strip, and answers the reverse questions: what a rectangle touches and what lies under a
 * point. The setters store values and report whether they changed; prepare turns these and the
 * viewport size into cell size, columns, group tops and extent. Frames and lookups read those
 * results, so prepare must run again after a change before they are used. Lookups compute index
 * ranges by arithmetic or binary search instead of testing every photo.
 */
#include "app/library/grid/uniform_photo_layout.h"

#include <algorithm>
#include <cmath>

namespace zelto {

UniformPhotoLayout UniformPhotoLayout::grid() {
  UniformPhotoLayout l(Axis::grid);
  l.spacing_ = 2;
  l.inset_ = {2, 2};
  return l;
}

UniformPhotoLayout UniformPhotoLayout::strip() {
  UniformPhotoLayout l(Axis::strip);
  l.itemSize_ = {84, 64};
  l.spacing_ = 4;
  l.inset_ = {8, 6};
  return l;
}

// The value is stored as given; prepare limits it to what fits. Asking for 12 columns where 8 fit
// keeps 12, which applies again once the view is wider.
bool UniformPhotoLayout::setColumnCount(std::int64_t n) {
  if (columnCount_ == n) return false;
  columnCount_ = n;
  return true;
}

bool UniformPhotoLayout::setGroups(std::vector<DayGroup> groups) {
  if (groups_ == groups) return false;
  groups_ = std::move(groups);
  return true;
}

void UniformPhotoLayout::prepare(double width, double height, std::int64_t count) {
  available_ = {width, height};
  count_ = std::max<std::int64_t>(count, 0);
  if (axis_ == Axis::strip) {
    cell_ = itemSize_;
    const double contentWidth =
        count_ == 0 ? 0 : (cell_.width + spacing_) * static_cast<double>(count_) - spacing_ + 2 * inset_.width;
    extent_ = {contentWidth, height};
    return;
  }
  // As many columns as asked for, but never so many that a cell falls
  // below the minimum side; one column at the least.
  const auto fitting = static_cast<std::int64_t>(
      std::floor((width - 2 * inset_.width + spacing_) / (minimumSide + spacing_)));
  // In a very narrow view fitting can be zero or negative. The lower bound of one also keeps the
  // divisions by n valid.
  const std::int64_t n = std::min(std::max<std::int64_t>(columnCount_, 1), std::max<std::int64_t>(fitting, 1));
  const double gaps = static_cast<double>(n - 1);
  // Rounding down keeps the cells whole: width 1000 with 5 columns, spacing 2 and inset 2 gives
  // 988 / 5 = 197.6, so 197. The block is then 993 wide and originX_ becomes 3, which centres the
  // leftover.
  const double side =
      std::max(std::floor((width - 2 * inset_.width - spacing_ * gaps) / static_cast<double>(n)), minimumSide);
  cell_ = {side, side};
  if (n != columns_) {
    columns_ = n;
    // The callback runs with the new cell size and column count in place, but before the origin,
    // group tops and extent are updated, so it must not rely on frames.
    if (onColumnsChange_) onColumnsChange_(n);
  }
  const double block = side * static_cast<double>(n) + spacing_ * gaps;
  originX_ = std::max(inset_.width, std::floor((width - block) * 0.5));
  const double contentWidth = std::max(width, originX_ + block + inset_.width);

  groupTops_.clear();
  double contentHeight = 0;
  // Groups are used only when they run from photo 0 to exactly count_; groups ending at 90 for 100
  // photos give the plain grid. Only the two ends are compared, so the groups must arrive sorted
  // by start and without gaps.
  const bool covers = !groups_.empty() && groups_.front().start == 0 &&
                      groups_.back().start + groups_.back().count == count_;
  if (covers) {
    double top = inset_.height;
    for (const DayGroup& g : groups_) {
      groupTops_.push_back(top);
      // Rounds up: 7 photos in 3 columns need (7 + 2) / 3 = 3 rows.
      const std::int64_t rows = (g.count + n - 1) / n;
      top += (side + spacing_) * static_cast<double>(rows) + headerHeight;
    }
    // One extra entry marks the end of the last group, so groupTops_ is one longer than groups_.
    // It includes the spacing after the last row, which the next line takes off again.
    groupTops_.push_back(top);
    contentHeight = top - spacing_ + inset_.height;
  } else {
    const std::int64_t rows = (count_ + n - 1) / n;
    contentHeight = rows == 0 ? 0 : 2 * inset_.height + (side + spacing_) * static_cast<double>(rows) - spacing_;
  }
  extent_ = {contentWidth, contentHeight};
}

bool UniformPhotoLayout::shouldInvalidate(double width, double height) const {
  // The grid's geometry depends on the width alone. The strip needs the height, since its cells
  // are centred vertically.
  return axis_ == Axis::grid ? width != available_.width : height != available_.height;
}

std::optional<std::int64_t> UniformPhotoLayout::groupIndexContaining(std::int64_t i) const {
  // Finds the first group that starts after i and steps back one. With groups 0 to 3 and 4 to 6,
  // photo 5 lands in the second; 7 fails the end test below and -1 has no group before it.
  auto it = std::upper_bound(groups_.begin(), groups_.end(), i,
                             [](std::int64_t v, const DayGroup& g) { return v < g.start; });
  if (it == groups_.begin()) return std::nullopt;
  --it;
  if (i >= it->start + it->count) return std::nullopt;
  return static_cast<std::int64_t>(it - groups_.begin());
}

LayoutRect UniformPhotoLayout::plainFrame(std::int64_t i) const {
  return {originX_ + (cell_.width + spacing_) * static_cast<double>(i % columns_),
          inset_.height + (cell_.height + spacing_) * static_cast<double>(i / columns_), cell_.width,
          cell_.height};
}

LayoutRect UniformPhotoLayout::frame(std::int64_t i) const {
  if (axis_ == Axis::strip) {
    return {inset_.width + (cell_.width + spacing_) * static_cast<double>(i),
            std::floor((extent_.height - cell_.height) * 0.5), cell_.width, cell_.height};
  }
  if (isGrouped()) {
    if (auto g = groupIndexContaining(i)) {
      // Columns restart in each group: with 3 columns and a group starting at 4, photo 8 has d =
      // 4, so it sits in row 1, column 1.
      const std::int64_t d = i - groups_[static_cast<std::size_t>(*g)].start;
      return {originX_ + (cell_.width + spacing_) * static_cast<double>(d % columns_),
              groupTops_[static_cast<std::size_t>(*g)] + headerHeight +
                  (cell_.height + spacing_) * static_cast<double>(d / columns_),
              cell_.width, cell_.height};
    }
  }
  return plainFrame(i);
}

std::optional<LayoutRect> UniformPhotoLayout::headerFrame(std::int64_t g) const {
  if (!isGrouped() || g < 0 || g >= static_cast<std::int64_t>(groups_.size())) return std::nullopt;
  return LayoutRect{0, groupTops_[static_cast<std::size_t>(g)], extent_.width, headerHeight};
}

void UniformPhotoLayout::appendItems(std::vector<Element>& out, std::int64_t begin, std::int64_t end) const {
  for (std::int64_t i = begin; i < end; ++i) out.push_back({Element::Kind::item, i, frame(i)});
}

std::vector<UniformPhotoLayout::Element> UniformPhotoLayout::elements(const LayoutRect& rect) const {
  std::vector<Element> out;
  if (count_ < 1) return out;
  if (isGrouped()) {
    groupedElements(rect, out);
    return out;
  }
  if (axis_ == Axis::strip) {
    const double pitch = cell_.width + spacing_;
    // The range follows from the pitch: with pitch 88 and inset 8, x from 100 to 300 gives items 1
    // to 3. The pitch includes the gap after a cell, so a rectangle lying in a gap still yields
    // the cell before it.
    const auto first = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor((rect.x - inset_.width) / pitch)), 0);
    const auto last = static_cast<std::int64_t>(std::floor((rect.maxX() - inset_.width) / pitch));
    if (last < first) return out;
    appendItems(out, std::min(first, count_), std::min(last + 1, count_));
    return out;
  }
  const double pitch = cell_.height + spacing_;
  const auto firstRow =
      std::max<std::int64_t>(static_cast<std::int64_t>(std::floor((rect.y - inset_.height) / pitch)), 0);
  const auto lastRow = static_cast<std::int64_t>(std::floor((rect.maxY() - inset_.height) / pitch));
  if (lastRow < firstRow) return out;
  // Whole rows are returned, whatever the rectangle's horizontal extent. Both ends are capped at
  // count_, so a rectangle below the content gives nothing.
  appendItems(out, std::min(firstRow * columns_, count_), std::min((lastRow + 1) * columns_, count_));
  return out;
}

// Returns a half-open range of group indexes and needs at least one group with its top computed.
// With tops 2, 500 and 900, a rectangle from y = 600 to 950 gives {1, 3}; one that ends above the
// first top gives the empty range {0, 0}.
std::pair<std::size_t, std::size_t> UniformPhotoLayout::groupRange(const LayoutRect& rect) const {
  const std::size_t n = groups_.size();
  // The last group whose top is at or above the rectangle's top (the first
  // group is taken without a test).
  auto past = std::upper_bound(groupTops_.begin() + 1, groupTops_.begin() + static_cast<std::ptrdiff_t>(n),
                               rect.y);
  std::size_t g = static_cast<std::size_t>(past - groupTops_.begin()) - 1;
  std::size_t end = g;
  while (end < n && groupTops_[end] < rect.maxY()) ++end;
  return {g, end};
}

void UniformPhotoLayout::groupedElements(const LayoutRect& rect, std::vector<Element>& out) const {
  auto [g, end] = groupRange(rect);
  const double pitch = cell_.height + spacing_;
  for (; g < end; ++g) {
    const DayGroup& group = groups_[g];
    const LayoutRect band{0, groupTops_[g], extent_.width, headerHeight};
    if (band.intersects(rect)) out.push_back({Element::Kind::header, static_cast<std::int64_t>(g), band});
    const double rowsTop = groupTops_[g] + headerHeight;
    const auto firstRow =
        std::max<std::int64_t>(static_cast<std::int64_t>(std::floor((rect.y - rowsTop) / pitch)), 0);
    // Capped at the group's last row, which is (7 - 1) / 3 = 2 for 7 photos in 3 columns. It is
    // negative when the rectangle ends above the rows, and then no items are added.
    const auto lastRow = std::min(static_cast<std::int64_t>(std::floor((rect.maxY() - rowsTop) / pitch)),
                                  (group.count - 1) / columns_);
    if (lastRow >= firstRow) {
      // The last row may be partly filled, so the end stops at the group's own end. A group of 7
      // starting at 10 with 3 columns ends at 17, not 19, which would take photos of the next
      // group.
      appendItems(out, group.start + firstRow * columns_,
                  std::min(group.start + (lastRow + 1) * columns_, group.start + group.count));
    }
  }
}

std::optional<std::int64_t> UniformPhotoLayout::headerIndex(double x, double y) const {
  if (!isGrouped()) return std::nullopt;
  // A 1 by 1 rectangle narrows the search to nearby groups; the exact test on the header's frame
  // then decides.
  auto [g, end] = groupRange({x, y, 1, 1});
  for (; g < end; ++g) {
    if (headerFrame(static_cast<std::int64_t>(g))->contains(x, y)) return static_cast<std::int64_t>(g);
  }
  return std::nullopt;
}

std::optional<std::int64_t> UniformPhotoLayout::itemAt(double x, double y) const {
  // elements may return a whole row, or a cell beside a gap, so the exact test is still needed.
  // Points on a header or in a gap give nullopt.
  for (const Element& e : elements({x, y, 1, 1})) {
    if (e.kind == Element::Kind::item && e.frame.contains(x, y)) return e.index;
  }
  return std::nullopt;
}

}  // namespace zelto

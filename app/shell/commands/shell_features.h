// app/shell/commands/shell_features.h: which parts of the application this build has.
//
// The shell composes the library window, the menus and the command list
// from the models and views that exist. A model or view not built yet is a
// `Feature` missing from `builtFeatures()`: its menu items, commands, keys
// and window slots are then absent (not disabled, not a placeholder). The
// change that builds one adds its bit below, its view to
// `app/shell/view_slots.h` and its model to `ZeltoApp`; every menu item,
// command and slot that needs it appears from then on.
//
// Example:
//   Features f = builtFeatures();
//   if (f.has(Feature::develop)) { ... }
//   f.covers(Features(Feature::gridView) | Feature::loupeView);
#pragma once

#include <cstdint>

namespace zelto {

enum class Feature : std::uint32_t {
  gridView = 1u << 0,        // the photo grid, the library window's grid mode
  loupeView = 1u << 1,       // the loupe and the edit stage's viewer
  compareView = 1u << 2,
  surveyView = 1u << 3,
  cullView = 1u << 4,        // cull mode's view
  sidebar = 1u << 5,         // the catalog sidebar
  infoPanel = 1u << 6,       // the inspector column
  shortcutsSheet = 1u << 7,  // the keyboard-shortcuts sheet
  notices = 1u << 8,         // the notices overlay of the detail area
  toolbar = 1u << 9,         // the library toolbar's content
  develop = 1u << 10,        // the develop model (editing, soft proof, stages)
  exportDialog = 1u << 11,   // the export model and sheet
  ingest = 1u << 12,         // copy from card or folder
  cull = 1u << 13,           // the cull model (analysis, undo of bulk actions)
  batch = 1u << 14,          // batch editing (sync, match look, magic, rules)
  merge = 1u << 15,
  archive = 1u << 16,
  tether = 1u << 17,         // the tether model and window
  onboarding = 1u << 18,     // the welcome window and the first-run tour
  cardImport = 1u << 19,     // card monitor, card import and the import window
  catalogs = 1u << 20,       // the catalog centre
  watch = 1u << 21,          // watched folders
  updates = 1u << 22,        // the update model
  telemetryCentre = 1u << 23,
  metadata = 1u << 24,       // the metadata model, place-name lookup
};

/// A set of features.
class Features {
 public:
  constexpr Features() = default;
  constexpr Features(Feature f) : bits_(static_cast<std::uint32_t>(f)) {}  // NOLINT: a set of one
  static constexpr Features fromBits(std::uint32_t bits) {
    Features f;
    f.bits_ = bits;
    return f;
  }
  static constexpr Features all() { return fromBits((1u << 25) - 1); }

  constexpr bool has(Feature f) const { return (bits_ & static_cast<std::uint32_t>(f)) != 0; }
  /// True when every feature of `needs` is in this set (always for an empty `needs`).
  constexpr bool covers(Features needs) const { return (bits_ & needs.bits_) == needs.bits_; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr std::uint32_t bits() const { return bits_; }
  constexpr Features operator|(Features o) const { return fromBits(bits_ | o.bits_); }
  constexpr Features operator-(Features o) const { return fromBits(bits_ & ~o.bits_); }
  constexpr bool operator==(const Features&) const = default;

 private:
  std::uint32_t bits_ = 0;
};

constexpr Features operator|(Feature a, Feature b) { return Features(a) | b; }

/// The features of this build: the models `ZeltoApp` creates and the views
/// `view_slots.h` names.
Features builtFeatures();

}  // namespace zelto

// export/export_job.h: the values that travel through one export: the photo
// with its naming facts and exposure, the job, its stage and state.
//
// A job is identified by `id` alone; the queue keys records, events and
// cancellation by it, so jobs have no equality of their own.
//
// Example:
//   ExportJob job{newUUIDString(), {ImageID{7}, "/photos/a.cr2", {}}, recipe,
//                 ExportPreset::builtIns()[0], "/out", 1};
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "export/export_error.h"
#include "export/export_metadata.h"
#include "export/export_preset.h"
#include "photo/image_id.h"
#include "recipe/edit_recipe.h"

namespace zelto {

struct ExportImageInfo {
  std::string camera;
  std::string lens;
  std::int64_t rating = 0;
  std::string label;  // "none", "red", ...
  std::optional<std::chrono::system_clock::time_point> captureDate;
  ShotExposure exposure;  // written into the export where the file's EXIF lacks it
  bool operator==(const ExportImageInfo&) const = default;
};

struct ExportJob {
  struct Source {
    ImageID imageID;
    std::filesystem::path url;  // the photo's file
    ExportImageInfo info;
    bool operator==(const Source&) const = default;
  };

  std::string id;  // UUID
  Source source;
  EditRecipe recipe;
  ExportPreset preset;
  std::filesystem::path destinationRoot;
  std::int64_t sequence = 0;

  ImageID imageID() const { return source.imageID; }
};

enum class ExportStage { rendering, encoding };
std::string_view toString(ExportStage stage);

struct ExportJobState {
  enum class Kind { queued, running, completed, skipped, failed, cancelled };
  Kind kind = Kind::queued;
  ExportStage stage = ExportStage::rendering;  // running
  double fraction = 0;                         // running: 0...1
  std::filesystem::path url;                   // completed: file written; skipped: file in the way
  std::optional<ExportError> error;            // failed

  static ExportJobState queued() { return {}; }
  static ExportJobState running(ExportStage s, double f) { return {Kind::running, s, f, {}, {}}; }
  static ExportJobState completed(std::filesystem::path u) { return {Kind::completed, {}, 0, std::move(u), {}}; }
  static ExportJobState skipped(std::filesystem::path u) { return {Kind::skipped, {}, 0, std::move(u), {}}; }
  static ExportJobState failed(ExportError e) { return {Kind::failed, {}, 0, {}, std::move(e)}; }
  static ExportJobState cancelled() { return {Kind::cancelled, {}, 0, {}, {}}; }

  bool isFinished() const { return kind != Kind::queued && kind != Kind::running; }

  /// Compares the case and its own payload only.
  bool operator==(const ExportJobState& o) const;
};

}  // namespace zelto

// export/export_pipeline.h: one export job from its templates to its final
// state.
//
// Steps: name the file and its folders from the job's templates; refuse a
// folder outside the destination root ("template escapes destination
// root"); under `skip` end at once when the target exists; render (span
// "export.render"), finish the bitmap (span "export.finish"), write it
// (ExportWriter). Progress is reported as (rendering, 0.1) before the
// render and (encoding, 0.6) before finishing. A stop on `stop` is noticed
// before and after rendering, after finishing and at the writer's two
// polls; once the writer places the file, the job ends with that outcome.
// The result is always a final state: completed or skipped with the file,
// failed with an ExportError (any other error becomes renderFailed with its
// text), or cancelled. It never throws.
//
// Example:
//   ExportJobState s = runJob(job, renderer, [](ExportStage, double) {}, stop);
#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>

#include "export/export_job.h"
#include "export/export_renderer.h"
#include "export/naming/template_context.h"

namespace zelto {

using ExportReport = std::function<void(ExportStage stage, double fraction)>;

ExportJobState runJob(const ExportJob& job, ExportRenderer& renderer, const ExportReport& report,
                      std::stop_token stop);

/// The naming context of `job`: its file's stem, its facts, now as the
/// fallback date, the format's extension, the current time zone.
TemplateContext exportContext(const ExportJob& job);

/// True when `folder` is `root` or lies below it, comparing the lexically
/// normalised paths ("/a/photos2" is not inside "/a/photos").
bool folderInsideRoot(const std::filesystem::path& folder, const std::filesystem::path& root);

}  // namespace zelto

/*
 * Turns one job into its final state. `runJob` wraps `run`, which names the file, checks the
 * folder, then renders, finishes and writes, handing each bitmap to the next step. Inside, a stop
 * or a failure travels as an exception, and `runJob` turns it into a state.
 */
#include "export/export_pipeline.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "export/bitmap_ops.h"
#include "export/export_writer.h"
#include "perf/perf.h"

namespace zelto {
namespace {

// Saturates rather than wraps: a sequence of 3000000000 becomes 2147483647, where a plain cast
// would give a negative number.
int clampInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::string normalised(const std::filesystem::path& p) {
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void checkStop(std::stop_token stop) {
  if (stop.stop_requested()) throw ExportError::cancelled();
}

ExportJobState run(const ExportJob& job, ExportRenderer& renderer, const ExportReport& report,
                   std::stop_token stop) {
  const ExportSettings& settings = job.preset.settings;
  const ExportNaming& naming = job.preset.naming;
  // Folder and file name share this one context, so a fallback date taken around midnight cannot
  // put them on different days.
  const TemplateContext context = exportContext(job);
  const std::string fileName = naming.filename.fileName(context);
  std::filesystem::path folder = job.destinationRoot;
  // `/=` with an absolute name replaces the whole path, and a `..` climbs on normalising: `/out`
  // with `../x` becomes `/x`. The check below therefore looks at the finished folder.
  for (const auto& name : naming.folder.render(context)) folder /= name;
  if (!folderInsideRoot(folder, job.destinationRoot)) {
    throw ExportError::invalidDestination("template escapes destination root");
  }
  const auto target = folder / fileName;
  struct stat st {};
  // lstat does not follow links, so a dangling symlink also counts as a file in the way. Ending
  // here saves the render.
  if (naming.collision == CollisionPolicy::skip && ::lstat(target.c_str(), &st) == 0) {
    return ExportJobState::skipped(target);
  }
  checkStop(stop);
  report(ExportStage::rendering, 0.1);
  const ExportBitDepth depth = settings.format.isSixteenBit() ? ExportBitDepth::sixteen : ExportBitDepth::eight;
  const EditRecipe recipe = job.recipe;
  const ExportBitmap rendered = Perf::measure("export.render", [&] {
    return renderer.render(job.source, recipe, settings.longEdgeLimit, depth, settings.watermark, stop);
  });
  checkStop(stop);
  report(ExportStage::encoding, 0.6);
  const ExportBitmap finished = Perf::measure("export.finish", settings.format.fileExtension(),
                                              [&] { return BitmapOps::finish(rendered, settings); });
  checkStop(stop);
  // The collision policy goes along because the target may have appeared during rendering; the
  // outcome can thus still be a skip, and its URL is the one reported.
  const WriteOutcome outcome = ExportWriter::write(finished, settings, {job.source.url, job.source.info.exposure}, folder, fileName,
                                                   naming.collision, [&] { return stop.stop_requested(); });
  return outcome.kind == WriteOutcome::Kind::written ? ExportJobState::completed(outcome.url)
                                                     : ExportJobState::skipped(outcome.url);
}

}  // namespace

TemplateContext exportContext(const ExportJob& job) {
  const auto& info = job.source.info;
  TemplateContext c;
  c.originalName = job.source.url.stem().string();
  c.captureDate = info.captureDate;
  c.fallbackDate = std::chrono::system_clock::now();
  c.camera = info.camera;
  c.lens = info.lens;
  c.rating = clampInt(info.rating);
  c.label = info.label;
  c.imageID = job.source.imageID.rawValue;
  c.sequence = clampInt(job.sequence);
  c.fileExtension = std::string(job.preset.settings.format.fileExtension());
  c.timeZone = TemplateTimeZone::current();
  return c;
}

bool folderInsideRoot(const std::filesystem::path& folder, const std::filesystem::path& root) {
  const std::string f = normalised(folder), r = normalised(root);
  if (f == r) return true;
  // The slash keeps sibling names apart; a root of `/` already ends in one, and `//` would match
  // no normalised folder.
  const std::string prefix = r == "/" ? r : r + "/";
  return f.size() > prefix.size() && f.compare(0, prefix.size(), prefix) == 0;
}

ExportJobState runJob(const ExportJob& job, ExportRenderer& renderer, const ExportReport& report,
                      std::stop_token stop) {
  try {
    return run(job, renderer, report, stop);
  } catch (const ExportError& e) {
    if (e.kase == ExportError::Case::cancelled) return ExportJobState::cancelled();
    return ExportJobState::failed(e);
  } catch (const std::exception& e) {
    return ExportJobState::failed(ExportError::renderFailed(e.what()));
  }
}

}  // namespace zelto

/*
 * Names a job's stage and compares two job states, kind first.
 */
#include "export/export_job.h"

namespace zelto {

std::string_view toString(ExportStage stage) {
  return stage == ExportStage::rendering ? "rendering" : "encoding";
}

bool ExportJobState::operator==(const ExportJobState& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::running: return stage == o.stage && fraction == o.fraction;
    case Kind::completed:
    case Kind::skipped: return url == o.url;
    case Kind::failed: return error == o.error;
    // Queued and cancelled carry no payload, so equal kinds are enough.
    default: return true;
  }
}

}  // namespace zelto

// ingest/testing/kill_harness_main.cpp: a whole card import with backup
// and erase, for the test that kills it at random moments.
//
// Usage: zelto_ingest_kill_harness CARD EVENTS BACKUP
// Plans CARD, imports its photos as two events into EVENTS (even and odd
// file numbers, so that a second run puts every photo where the first
// did), backs each up under BACKUP and erases the verified photos from
// CARD. Exits 0 when every job succeeded.
#include <cstdio>
#include <filesystem>

#include "ingest/event_importer.h"

int main(int argc, char** argv) {
  using namespace zelto;
  namespace fs = std::filesystem;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s CARD EVENTS BACKUP\n", argv[0]);
    return 2;
  }
  const fs::path card = argv[1], events = argv[2], backup = argv[3];
  EventImportSettings settings;
  settings.options.fallbackTimeZone = TemplateTimeZone::utc();
  settings.backupRoot = backup;
  settings.eraseAfterVerified = true;
  settings.concurrency = 2;
  IngestPlanner planner(std::make_shared<SystemFreeSpaceProvider>(), nullptr, 2);
  std::vector<IngestItem> items = planner.plan(card, events / "scratch", settings.options).items;
  std::vector<EventImportJob> jobs(2);
  for (int j = 0; j < 2; ++j) {
    jobs[j].info = EventInfo("Event " + std::to_string(j));
    jobs[j].destination = events / ("Event " + std::to_string(j));
  }
  for (const auto& item : items) {
    const std::string stem = item.primary.source.stem().string();
    const char last = stem.empty() ? '0' : stem.back();
    jobs[(last - '0') % 2].itemIDs.insert(item.id);
  }
  EventInfo::SourceCard source{"CARD", std::nullopt, "", std::chrono::system_clock::now()};
  auto session = EventImporter{planner, settings}.start(card, items, source, jobs, {});
  return session->result().allSucceeded() ? 0 : 1;
}

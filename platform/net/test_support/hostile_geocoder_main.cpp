// platform/net/test_support/hostile_geocoder_main.cpp: a hostile geocoding
// service on 127.0.0.1 for the journeys, which run the real program against
// it.
//
// Usage: zelto_hostile_geocoder deep|trickle|gzip FOLDER
//   deep     answers every request with an address nested 200,000 levels
//            deep (400 KB), as a Nominatim reply would hold an address;
//   trickle  answers with a good reply, one byte every 5 s;
//   gzip     answers with 1 MB of gzip that inflates to 1 GiB.
// Once it listens it writes its port to FOLDER/port; while it runs it keeps
// FOLDER/requests (requests received) and FOLDER/answered (replies written
// whole) up to date, each a count on one line, written atomically. It runs
// until it is sent SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/net/test_support/nominatim_replies.h"

namespace {

volatile std::sig_atomic_t ending = 0;

void writeAtomically(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path temporary = path.string() + ".new";
  std::ofstream(temporary) << text << "\n";
  std::filesystem::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zelto;
  using namespace zelto::testing_support;
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "deep" && mode != "trickle" && mode != "gzip") {
    std::fprintf(stderr, "usage: zelto_hostile_geocoder deep|trickle|gzip FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[2];
  std::signal(SIGTERM, [](int) { ending = 1; });
  std::signal(SIGINT, [](int) { ending = 1; });
  LocalHttpServer server;
  if (mode == "deep") {
    constexpr std::size_t depth = 200'000;
    server.setDefaultReply(nominatimJSON(R"({"address":)" + std::string(depth, '[') + std::string(depth, ']') + "}"));
  } else if (mode == "gzip") {
    LocalHttpServer::Reply bomb = nominatimJSON(gzippedZeros(1ull << 30));
    bomb.headers.emplace_back("Content-Encoding", "gzip");
    server.setDefaultReply(bomb);
  } else {
    LocalHttpServer::Reply reply = nominatimPlace("Lisboa", "Lisboa", "Portugal");
    reply.trickle = std::chrono::seconds(5);
    server.setDefaultReply(reply);
  }
  writeAtomically(folder / "requests", "0");
  writeAtomically(folder / "answered", "0");
  writeAtomically(folder / "port", std::to_string(server.port()));
  std::size_t requests = 0, answered = 0;
  while (!ending) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (server.requestCount() != requests) writeAtomically(folder / "requests", std::to_string(requests = server.requestCount()));
    if (server.repliesSent() != answered) writeAtomically(folder / "answered", std::to_string(answered = server.repliesSent()));
  }
  return 0;
}

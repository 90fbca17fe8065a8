// tether/testing/simulated_camera_main.cpp: a simulated PTP/IP camera on
// 127.0.0.1 for the journeys.
//
// Prints the port it listens on, then reads commands on its input, one a
// line: "shoot <file>" stores the file's bytes as a new object and
// announces it, as a camera does after its shutter was pressed;
// "await-session" answers "session" once a client has opened a PTP session
// (at once when one has); "capture-file <file>" makes each later remote
// shutter release store that file's bytes (the default shot otherwise);
// "session-state" answers "open" while no client has closed its session,
// "closed" after. Ends at the end of its input.
//
// Example:
//   coproc zelto_simulated_camera; read -r port <&"${COPROC[0]}"
//   echo "shoot /path/IMG_0001.CR2" >&"${COPROC[1]}"
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "tether/testing/mock_ptpip_camera.h"

int main() {
  using namespace zelto;
  std::mutex captureMutex;
  std::string captureFile;
  auto readFile = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
  };
  auto baseName = [](const std::string& path) { return path.substr(path.find_last_of('/') + 1); };
  MockPTPIPCamera::Options options{.model = "Simulated Z"};
  options.shots = [&](std::int64_t n) {
    std::lock_guard lock(captureMutex);
    if (captureFile.empty()) return MockPTPIPCamera::defaultShot(n, 4);
    return std::vector<MockPTPIPCamera::Object>{
        {baseName(captureFile), readFile(captureFile), std::chrono::system_clock::now()}};
  };
  auto camera = MockPTPIPCamera::make(std::move(options));
  std::cout << camera->start() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "await-session") {
      while (camera->opCount(PTP::Op::openSession) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::cout << "session" << std::endl;
      continue;
    }
    if (line.rfind("capture-file ", 0) == 0) {
      std::lock_guard lock(captureMutex);
      captureFile = line.substr(13);
      continue;
    }
    if (line == "session-state") {
      std::cout << (camera->opCount(PTP::Op::closeSession) == 0 ? "open" : "closed") << std::endl;
      continue;
    }
    if (line.rfind("shoot ", 0) != 0) continue;
    const std::string path = line.substr(6);
    const std::string name = baseName(path);
    const bool stored = camera->addObject({name, readFile(path), std::chrono::system_clock::now()}, true).has_value();
    std::cout << (stored ? "shot " : "refused ") << name << std::endl;
  }
  return 0;  // the camera stops with its owner
}

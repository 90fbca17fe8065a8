// tether/testing/simulated_camera_main.cpp: a simulated PTP/IP camera on
// 127.0.0.1 for the journeys.
//
// Prints the port it listens on, then reads commands on its input, one a
// line: "shoot <file>" stores the file's bytes as a new object and
// announces it, as a camera does after its shutter was pressed;
// "await-session" answers "session" once a client has opened a PTP session
// (at once when one has). Ends at the end of its input.
//
// Example:
//   coproc zelto_simulated_camera; read -r port <&"${COPROC[0]}"
//   echo "shoot /path/IMG_0001.CR2" >&"${COPROC[1]}"
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "tether/testing/mock_ptpip_camera.h"

int main() {
  using namespace zelto;
  auto camera = MockPTPIPCamera::make({.model = "Simulated Z"});
  std::cout << camera->start() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "await-session") {
      while (camera->opCount(PTP::Op::openSession) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::cout << "session" << std::endl;
      continue;
    }
    if (line.rfind("shoot ", 0) != 0) continue;
    const std::string path = line.substr(6);
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const bool stored = camera->addObject({name, std::move(bytes), std::chrono::system_clock::now()}, true).has_value();
    std::cout << (stored ? "shot " : "refused ") << name << std::endl;
  }
  return 0;  // the camera stops with its owner
}

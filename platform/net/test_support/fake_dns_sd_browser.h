// platform/net/test_support/fake_dns_sd_browser.h: DNS-SD browsing without
// a daemon, for tests.
//
// `factory()` is handed to the code under test in place of `browseDNSSD`;
// the test then plays what the network would say with `emit`, which calls
// the handler of every browser started, on the caller's thread.
//
// Example:
//   FakeDNSSDBrowsing browsing;
//   settings.browse = browsing.factory();
//   browsing.emit({DNSSDBrowseEvent::Kind::found, "_ptp._tcp", {"Z 8", "_ptp._tcp", "local", {{"apps", "PAIR"}}}, {}});
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/net/dns_sd_browser.h"

namespace zelto {

class FakeDNSSDBrowsing {
 public:
  DNSSDBrowseFactory factory() {
    return [state = state_](const std::vector<std::string>& types, DNSSDBrowseHandler handler) {
      std::lock_guard lock(state->mutex);
      state->types = types;
      state->handlers.push_back(std::move(handler));
      return std::make_unique<DNSSDBrowser>();
    };
  }
  void emit(const DNSSDBrowseEvent& event) {
    std::vector<DNSSDBrowseHandler> handlers;
    {
      std::lock_guard lock(state_->mutex);
      handlers = state_->handlers;
    }
    for (const auto& h : handlers) h(event);
  }
  std::size_t started() const {
    std::lock_guard lock(state_->mutex);
    return state_->handlers.size();
  }
  std::vector<std::string> types() const {
    std::lock_guard lock(state_->mutex);
    return state_->types;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::string> types;
    std::vector<DNSSDBrowseHandler> handlers;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace zelto

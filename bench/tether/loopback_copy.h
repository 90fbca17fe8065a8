// bench/tether/loopback_copy.h: the plain loopback TCP copy the transfer
// benchmarks compare against.
//
// Moves `bytes` from one asio socket to another on 127.0.0.1 and returns
// the seconds the receiver took; the receiver writes each read to `out`, as
// a plain program would, or only counts when `out` is null.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include <asio.hpp>

namespace zelto {

inline double loopbackCopy(const std::vector<std::uint8_t>& bytes, std::FILE* out) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  const auto port = acceptor.local_endpoint().port();
  std::thread sender([&] {
    asio::ip::tcp::socket s(io);
    acceptor.accept(s);
    s.set_option(asio::ip::tcp::no_delay(true));
    asio::write(s, asio::buffer(bytes));
  });
  asio::ip::tcp::socket r(io);
  r.connect({asio::ip::address_v4::loopback(), port});
  std::vector<std::uint8_t> buffer(262'144);
  const auto t0 = std::chrono::steady_clock::now();
  std::size_t total = 0;
  while (total < bytes.size()) {
    asio::error_code ec;
    const std::size_t n = r.read_some(asio::buffer(buffer), ec);
    if (ec) break;
    if (out) std::fwrite(buffer.data(), 1, n, out);
    total += n;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  sender.join();
  return elapsed;
}

}  // namespace zelto

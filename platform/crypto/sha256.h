// platform/crypto/sha256.h: SHA-256 digests (OpenSSL EVP).
//
// Content fingerprints, copy and archive verification and camera-profile
// ids are SHA-256 written as 64 lower-case hex digits. `Sha256` hashes a
// stream piece by piece (a copy hashes what it writes as it goes);
// `sha256HexOfFile` reads a file in 1 MiB pieces, so memory stays flat for
// any file size.
//
// Example:
//   sha256Hex("abc") == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
//   Sha256 h; h.update(a); h.update(b); std::string hex = h.finalHex();
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zelto {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  void update(const void* data, std::size_t size);
  /// The digest of everything given so far; the object is then reset.
  std::array<std::uint8_t, 32> finalBytes();
  std::string finalHex();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

std::string sha256Hex(std::string_view bytes);

/// The digest of the whole file. Throws FsError when it cannot be read.
std::string sha256HexOfFile(const std::filesystem::path& path);

/// Lower-case hex of `bytes`.
std::string toHex(const std::uint8_t* bytes, std::size_t size);

}  // namespace zelto

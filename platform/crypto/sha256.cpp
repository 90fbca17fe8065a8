/*
 * Keeps one OpenSSL digest context that takes input from construction on. The one-shot helpers
 * each feed a local Sha256 and end in finalHex, which goes through finalBytes and toHex, so text
 * and file digests share one path.
 */
#include "platform/crypto/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "platform/fs/atomic_file.h"

namespace zelto {

struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {
  ctx_->md = EVP_MD_CTX_new();
  if (!ctx_->md || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_->md); }

void Sha256::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

void Sha256::update(const void* data, std::size_t size) {
  // EVP_DigestUpdate fails only on a context that was never initialised.
  EVP_DigestUpdate(ctx_->md, data, size);
}

std::array<std::uint8_t, 32> Sha256::finalBytes() {
  std::array<std::uint8_t, 32> out{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx_->md, out.data(), &n);
  // A finished context takes no more input until it is initialised again; this makes the next
  // digest start from nothing.
  EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr);
  return out;
}

std::string Sha256::finalHex() {
  auto b = finalBytes();
  return toHex(b.data(), b.size());
}

std::string toHex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: the byte 0xba becomes "b", then "a".
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 0xf];
  }
  return out;
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finalHex();
}

std::string sha256HexOfFile(const std::filesystem::path& path) {
  Sha256 h;
  // Pieces need not end on a SHA-256 block boundary, as the context carries the remainder into the
  // next update.
  readFileInPieces(path, 1 << 20, [&](std::string_view piece) { h.update(piece); });
  return h.finalHex();
}

}  // namespace zelto

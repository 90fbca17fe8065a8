/*
 * Hashes a file's size and then either its whole content or three sampled pieces. The path
 * overload opens the file and hands its descriptor to the other, which seeks to each piece in turn
 * and feeds one SHA-256 state.
 */
#include "files/partial_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/crypto/sha256.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto::PartialHash {

std::string compute(const std::filesystem::path& file) {
  // A photo's name in a folder of someone else's may stand for a pipe or a
  // device by the time it is read: only a regular file is opened.
  const RegularFile f(file);
  return compute(f.fd(), file);
}

std::string compute(int fd, const std::filesystem::path& file) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) throw FsError::fromErrno(errno, "seek", file);
  const auto size = static_cast<std::uint64_t>(end);
  Sha256 sha;
  std::uint8_t le[8];
  // Shifting fixes the byte order on any machine: a size of 300 gives 44, 1 and six zeros.
  for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(size >> (8 * i));
  sha.update(le, sizeof le);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
  if (size <= 3 * chunkSize) {
    pieces.emplace_back(0, size);
  } else {
    // For 196,609 bytes the pieces start at 0, 65,536 and 131,073.
    pieces = {{0, chunkSize}, {(size - chunkSize) / 2, chunkSize}, {size - chunkSize, chunkSize}};
  }
  std::vector<std::uint8_t> buffer;
  for (const auto& [offset, length] : pieces) {
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
      throw FsError::fromErrno(errno, "seek", file);
    }
    buffer.resize(length);
    std::size_t got = 0;
    // A read may return less than asked or be interrupted by a signal, so it is repeated until the
    // piece is full or the file ends early.
    while (got < length) {
      const ssize_t n = ::read(fd, buffer.data() + got, length - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw FsError::fromErrno(errno, "read", file);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    sha.update(buffer.data(), got);
  }
  return sha.finalHex();
}

}  // namespace zelto::PartialHash

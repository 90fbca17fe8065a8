// archive/testing/private_volumes.h: real volumes a test may fill or drop.
//
// `enterPrivateVolumes` puts the calling process (which must still have a
// single thread) into a private mount namespace, with a user namespace when
// not root, and mounts a tmpfs on /mnt and one of `nasBytes` on /mnt/nas,
// which the mount table then shows as a removable volume. Unmounting
// /mnt/nas drops that volume; nothing outside the process sees any of it.
//
// Example:
//   if (!enterPrivateVolumes(256 << 20, true)) _exit(77);   // no namespaces here
//   ::umount2("/mnt/nas", MNT_DETACH);                       // the NAS goes away
#pragma once

#include <cstdint>

namespace zelto {

/// False when namespaces or mounts are not available here. With
/// `asRoot` the caller's user maps to root inside, else to itself.
bool enterPrivateVolumes(std::int64_t nasBytes, bool asRoot);

/// Mounts a fresh tmpfs of `nasBytes` on /mnt/nas again (inside the namespace).
bool remountNAS(std::int64_t nasBytes);

}  // namespace zelto

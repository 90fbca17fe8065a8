// platform/gpu/pixel_format.h: texture pixel formats, usages and storage modes by name.
//
// The raw values of `PixelFormat` are the ones the render engine's texture
// pool keys and statistics use, so a format means the same number
// everywhere. Each maps to one OpenGL sized internal format; the GL image
// unit format is the same enum, so every format here can be bound both as a
// sampled texture and as a shader image.
//
// Example:
//   GLenum f = glInternalFormat(PixelFormat::rgba16Float);   // GL_RGBA16F
//   std::size_t b = bytesPerPixel(PixelFormat::r16Uint);     // 2
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelto {

enum class PixelFormat : std::uint32_t {
  invalid = 0,
  r8Unorm = 10,
  r16Uint = 13,
  r16Float = 25,
  r32Float = 55,
  rg16Float = 65,
  rgba8Unorm = 70,
  bgra8Unorm = 80,
  rgba16Unorm = 110,
  rgba16Float = 115,
  rgba32Float = 125,
};

/// Texture usage bits; a texture may combine them.
enum TextureUsage : std::uint32_t {
  usageShaderRead = 1,
  usageShaderWrite = 2,
  usageRenderTarget = 4,
};

/// Where a texture's memory lives. GL decides that itself; the mode is kept
/// because it is part of a texture's identity in the pool.
enum class StorageMode : std::uint32_t { shared = 0, managed = 1, privateStorage = 2 };

/// The GL sized internal format of `f`, 0 for `invalid`.
unsigned glInternalFormat(PixelFormat f);
/// Bytes one pixel of `f` occupies, 0 for `invalid`.
std::size_t bytesPerPixel(PixelFormat f);
/// The format's name as written here ("rgba16Float"), for messages.
const char* pixelFormatName(PixelFormat f);

}  // namespace zelto

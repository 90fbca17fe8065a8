/*
 * Maps each pixel format to its GL storage format, its size in bytes and its printable name. The
 * three switches are independent and must agree on the set of formats, so a new one needs a case
 * in each.
 */
#include "platform/gpu/pixel_format.h"

#include "platform/gpu/gl.h"

namespace zelto {

// There is no default label, so a compiler that checks enum switches can point out a missing case.
// Values outside the enum fall through to 0.
unsigned glInternalFormat(PixelFormat f) {
  switch (f) {
    case PixelFormat::r8Unorm: return GL_R8;
    case PixelFormat::r16Uint: return GL_R16UI;
    case PixelFormat::r16Float: return GL_R16F;
    case PixelFormat::r32Float: return GL_R32F;
    case PixelFormat::rg16Float: return GL_RG16F;
    case PixelFormat::rgba8Unorm: return GL_RGBA8;
    // GL has no BGRA storage; the channel order is applied at upload and read-back.
    case PixelFormat::bgra8Unorm: return GL_RGBA8;
    case PixelFormat::rgba16Unorm: return GL_RGBA16;
    case PixelFormat::rgba16Float: return GL_RGBA16F;
    case PixelFormat::rgba32Float: return GL_RGBA32F;
    case PixelFormat::invalid: break;
  }
  return 0;
}

// The size is channels times bytes per channel: rgba16Float takes 4 * 2 = 8, so a tightly packed
// 13 x 7 image needs 728 bytes.
std::size_t bytesPerPixel(PixelFormat f) {
  switch (f) {
    case PixelFormat::r8Unorm: return 1;
    case PixelFormat::r16Uint:
    case PixelFormat::r16Float: return 2;
    case PixelFormat::r32Float:
    case PixelFormat::rg16Float:
    case PixelFormat::rgba8Unorm:
    case PixelFormat::bgra8Unorm: return 4;
    case PixelFormat::rgba16Unorm:
    case PixelFormat::rgba16Float: return 8;
    case PixelFormat::rgba32Float: return 16;
    case PixelFormat::invalid: break;
  }
  // A zero here makes any size computed from it zero too, so callers should rule out invalid
  // first.
  return 0;
}

const char* pixelFormatName(PixelFormat f) {
  switch (f) {
    case PixelFormat::r8Unorm: return "r8Unorm";
    case PixelFormat::r16Uint: return "r16Uint";
    case PixelFormat::r16Float: return "r16Float";
    case PixelFormat::r32Float: return "r32Float";
    case PixelFormat::rg16Float: return "rg16Float";
    case PixelFormat::rgba8Unorm: return "rgba8Unorm";
    case PixelFormat::bgra8Unorm: return "bgra8Unorm";
    case PixelFormat::rgba16Unorm: return "rgba16Unorm";
    case PixelFormat::rgba16Float: return "rgba16Float";
    case PixelFormat::rgba32Float: return "rgba32Float";
    case PixelFormat::invalid: break;
  }
  return "invalid";
}

}  // namespace zelto

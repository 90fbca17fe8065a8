// app/develop/preview_source.h: the photo's embedded preview as a render source.
//
// Opening a photo in the editor decodes and demosaics the whole sensor,
// which takes seconds on a software GPU. The camera's embedded JPEG,
// decoded at the size the view needs, is on screen long before that: it is
// turned upright, its sRGB values made linear, and uploaded as a 16-bit
// source texture like a CPU decode's, so the recipe renders over it the
// same way. The editor draws it until the full-resolution source replaces
// it. Blocking: call off the GUI thread.
//
// Example:
//   auto preview = makePreviewSource(*engine, decoder, "/photos/IMG_1.CR2", 1920);
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace zelto {

class RawDecoder;
class RenderEngine;
class Texture;

/// The file's embedded preview, upright, with its long edge reduced to at
/// most `longEdge` pixels (when larger), as a linear 16-bit texture;
/// nullptr when the file has no preview that decodes or the GPU refuses it.
std::shared_ptr<Texture> makePreviewSource(RenderEngine& engine, const RawDecoder& decoder,
                                           const std::filesystem::path& file, int longEdge);

}  // namespace zelto

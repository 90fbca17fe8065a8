// render/render_error.h: the errors of the render engine and its runtime.
//
// - `shaderCompilation`: a kernel did not compile (the text is the GPU
//   layer's description, which names the shader and carries the log) or a
//   named kernel is missing ("missing " and its name). A build fault of ours.
// - `badInput`: input data have the wrong size or shape; the text says what
//   ("expected 12 samples, got 11", "not a valid Bayer or X-Trans mosaic").
// - `noDevice`: no GPU context or command queue could be made.
// - `textureCreation`: a texture, buffer or auxiliary texture could not be
//   created (beyond the device's limits or the budget), or GPU work ended
//   with an error status.
// The payload text is the only text an error carries; `what()` is it, or
// the case's name when there is none.
#pragma once

#include <string>

#include "platform/core/error.h"

namespace zelto {

class RenderError : public Error {
 public:
  enum class Case { shaderCompilation, badInput, noDevice, textureCreation };

  static RenderError shaderCompilation(std::string text) { return {Case::shaderCompilation, std::move(text)}; }
  static RenderError badInput(std::string text) { return {Case::badInput, std::move(text)}; }
  static RenderError noDevice() { return {Case::noDevice, {}}; }
  static RenderError textureCreation() { return {Case::textureCreation, {}}; }

  Case kase;
  std::string text;  // the payload; empty for noDevice and textureCreation

 private:
  RenderError(Case c, std::string t)
      : Error(t.empty() ? (c == Case::noDevice ? "noDevice" : "textureCreation") : t), kase(c), text(std::move(t)) {}
};

}  // namespace zelto

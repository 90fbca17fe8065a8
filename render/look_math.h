// render/look_math.h: small numeric helpers shared by the look stages' CPU side.
//
// Recipe values reach the stages unclamped where a stage says so; a NaN or
// infinite value still must never reach a kernel, so each mapping passes
// its inputs through `finite0`.
#pragma once

#include <cmath>
#include <memory>

#include "platform/gpu/command_buffer.h"

namespace zelto {

/// `v`, or 0 when it is NaN or infinite.
inline float finite0(float v) { return std::isfinite(v) ? v : 0.0f; }

/// One compute dispatch over w x h threads with its own encoder: `bind`
/// sets the textures and constants after the pipeline.
template <class Bind>
void dispatchKernel(CommandBuffer& cb, const std::shared_ptr<ComputePipeline>& kernel, int w, int h, Bind&& bind) {
  ComputeEncoder enc = cb.makeComputeEncoder();
  enc.setPipeline(kernel);
  bind(enc);
  enc.dispatchThreads(w, h);
  enc.endEncoding();
}

}  // namespace zelto

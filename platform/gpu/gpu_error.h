// platform/gpu/gpu_error.h: failures of the GPU layer.
//
// `noDisplay` and `noContext` mean this machine cannot give Zelto an
// OpenGL 4.5 core context (no Mesa drivers, or a driver too old); the text
// says which package to install. `shaderCompile` and `programLink` carry
// the shader's name and the driver's log; they are build faults of ours.
// `glError` names the operation after which GL reported an error.
#pragma once

#include <string>

#include "platform/core/error.h"

namespace zelto {

class GpuError : public Error {
 public:
  enum class Case { noDisplay, noContext, shaderCompile, programLink, glError };
  GpuError(Case c, const std::string& description, std::string log = {})
      : Error(description), kase(c), log(std::move(log)) {}
  Case kase;
  std::string log;  // compiler or linker log, else empty
};

}  // namespace zelto

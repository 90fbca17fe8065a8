// platform/gpu/gl_program.h: GLSL programs compiled from text at run time.
//
// Kernels are GLSL 4.50 text embedded in the program; the engine compiles
// them when it starts. A program owns its GL name and deletes it on the
// context's thread when destroyed.
//
// Example:
//   GlProgram p = GlProgram::compute("scale_offset.comp", source);
//   glUseProgram(p.id());
#pragma once

#include <string>
#include <string_view>

namespace zelto {

class GlProgram {
 public:
  /// Compiles and links a compute program. Throws GpuError::shaderCompile
  /// or programLink naming `name`, with the driver's log.
  static GlProgram compute(std::string_view name, std::string_view source);
  /// Compiles a vertex and a fragment shader and links them; errors as for
  /// `compute`, naming the stage that failed.
  static GlProgram graphics(std::string_view vertexName, std::string_view vertexSource,
                            std::string_view fragmentName, std::string_view fragmentSource);

  GlProgram() = default;
  GlProgram(GlProgram&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  GlProgram& operator=(GlProgram&& other) noexcept;
  ~GlProgram();

  unsigned id() const { return id_; }
  /// Hands the GL name to the caller, who deletes it from then on.
  unsigned release() {
    unsigned id = id_;
    id_ = 0;
    return id;
  }
  /// The location of uniform `name`, or -1 when the program has none (GL
  /// ignores writes to -1, so optional uniforms need no check).
  int uniformLocation(const char* name) const;

 private:
  explicit GlProgram(unsigned id) : id_(id) {}
  unsigned id_ = 0;
};

}  // namespace zelto

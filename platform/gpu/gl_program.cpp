/*
 * Turns GLSL text into linked GL programs and manages the lifetime of their names. Each stage is
 * compiled, then the stages are linked and their shader objects given up, so only the program name
 * remains for the GlProgram to own. A failure deletes what was made so far and throws with the
 * driver's log. A context must be current for all of it, including destruction of a non-empty
 * program.
 */
#include "platform/gpu/gl_program.h"

#include <initializer_list>

#include "platform/gpu/gl.h"
#include "platform/gpu/gpu_error.h"

namespace zelto {
namespace {

// GL's length counts the closing null and is 0 when there is no log, so at least one byte is
// allocated. Returning through c_str cuts the text at the first null.
std::string shaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader, length, nullptr, log.data());
  return log.c_str();
}

std::string programLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
  glGetProgramInfoLog(program, length, nullptr, log.data());
  return log.c_str();
}

GLuint compileShader(GLenum kind, std::string_view name, std::string_view source) {
  GLuint shader = glCreateShader(kind);
  const GLchar* text = source.data();
  // The length is passed explicitly because a string_view need not end in a null.
  GLint length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // The log belongs to the shader object, so it is copied out before the delete.
    std::string log = shaderLog(shader);
    glDeleteShader(shader);
    throw GpuError(GpuError::Case::shaderCompile,
                   "The shader \"" + std::string(name) + "\" did not compile: " + log, log);
  }
  return shader;
}

GLuint linkProgram(std::initializer_list<GLuint> shaders, std::string_view name) {
  GLuint program = glCreateProgram();
  for (GLuint s : shaders) glAttachShader(program, s);
  glLinkProgram(program);
  // Deleting an attached shader only marks it; it goes away with the program. Callers therefore
  // have nothing to delete after this call, whether linking works or not.
  for (GLuint s : shaders) glDeleteShader(s);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    std::string log = programLog(program);
    glDeleteProgram(program);
    throw GpuError(GpuError::Case::programLink,
                   "The shader \"" + std::string(name) + "\" did not link: " + log, log);
  }
  return program;
}

}  // namespace

GlProgram GlProgram::compute(std::string_view name, std::string_view source) {
  GLuint shader = compileShader(GL_COMPUTE_SHADER, name, source);
  return GlProgram(linkProgram({shader}, name));
}

GlProgram GlProgram::graphics(std::string_view vertexName, std::string_view vertexSource,
                              std::string_view fragmentName, std::string_view fragmentSource) {
  GLuint vs = compileShader(GL_VERTEX_SHADER, vertexName, vertexSource);
  GLuint fs = 0;
  // Until linkProgram takes over, the vertex shader has no owner, so a failed fragment compile
  // must delete it here.
  try {
    fs = compileShader(GL_FRAGMENT_SHADER, fragmentName, fragmentSource);
  } catch (const GpuError&) {
    glDeleteShader(vs);
    throw;
  }
  // A link error concerns both stages, so it names both, for example "quad.vert+show.frag".
  return GlProgram(linkProgram({vs, fs}, std::string(vertexName) + "+" + std::string(fragmentName)));
}

GlProgram& GlProgram::operator=(GlProgram&& other) noexcept {
  // Without this test, self-assignment would delete the program and then lose its name.
  if (this != &other) {
    if (id_) glDeleteProgram(id_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

GlProgram::~GlProgram() {
  if (id_) glDeleteProgram(id_);
}

int GlProgram::uniformLocation(const char* name) const { return glGetUniformLocation(id_, name); }

}  // namespace zelto

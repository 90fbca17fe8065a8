// platform/gpu/gl.h: the OpenGL 4.5 core declarations the GPU layer uses.
//
// Entry points are linked from GLVND's libOpenGL (every GL function is
// exported there), so no loader is needed; include this instead of any
// other GL header.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

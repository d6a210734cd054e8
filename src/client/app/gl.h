#pragma once
// OpenGL entry points (resolved by libepoxy once a context is current) and GLFW without its
// own GL header. Included only by the framework's sources, never by its public headers.
#include <epoxy/gl.h>
// epoxy first: GLFW must not pull in another GL header.
#include <GLFW/glfw3.h>

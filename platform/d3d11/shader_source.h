// The layer's shader "bytecode": GLSL 3.30 core text with a header line, checked when a shader is created so that
// a file that is no shader of the right kind is refused at once (OpenGL compiles it later, on the drawing thread).
//
//   //!vornak <vertex|pixel|geometry> <name>
//   #version 330 core
//   ...
//
// Bindings are by name:
// - constant buffer slot n of a stage is the std140 uniform block VS_CB<n>, PS_CB<n> or GS_CB<n>;
// - shader resource slot n is the sampler uniform VS_T<n>, PS_T<n> or GS_T<n>, sampled with the sampler state of
//   slot n of the same stage;
// - vertex inputs are declared one per line, "in <type> <SEMANTIC><index>;" (POSITION, TEXCOORD0, TEXCOORD1 ...;
//   no digits means index 0), and are fed by the input-layout element of that semantic name and index;
// - the pixel shader writes colour output 0.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/d3d11/formats.h"

namespace platform::d3d11 {

enum class ShaderKind { Vertex, Pixel, Geometry };

struct ShaderInput {
  std::string glslName;
  std::string semantic;  // upper case
  unsigned index = 0;
  AttributeType type = AttributeType::Float;
};

struct ShaderSource {
  ShaderKind kind = ShaderKind::Vertex;
  std::string name;
  std::string text;
  std::vector<ShaderInput> inputs;  // vertex shaders
};

// Checks the header, the version line and the entry point, and reads the vertex inputs. False with the reason.
bool ParseShaderSource(const void* bytecode, std::size_t length, ShaderKind kind, ShaderSource& out,
                       std::string& error);

}  // namespace platform::d3d11

/*
 * Checks that the bytes handed in as a shader are GLSL text of the expected kind, then reads a
 * vertex shader's inputs. The text must be at most 1 MiB with no control bytes other than
 * whitespace. It is split into lines: the first must be the header naming the kind, and the next
 * non-blank line must be the version line. A main function must appear somewhere. For vertex
 * shaders, each later line that matches an input declaration adds one semantic and index.
 */
#include "platform/d3d11/shader_source.h"

#include <cctype>
#include <regex>
#include <string_view>

namespace platform::d3d11 {
namespace {

// 1 << 20 is 1048576 bytes.
constexpr std::size_t kMaxSourceBytes = 1 << 20;

const char* KindWord(ShaderKind kind) {
  switch (kind) {
    case ShaderKind::Vertex:
      return "vertex";
    case ShaderKind::Pixel:
      return "pixel";
    case ShaderKind::Geometry:
      return "geometry";
  }
  // Reached only for a value outside the three enumerators; the header regex needs at least one
  // letter, so an empty word never matches a header.
  return "";
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Only scalars and two- to four-component vectors are accepted; matrices, bool and double types
// are refused.
bool ReadInputType(const std::string& type, AttributeType& out) {
  static const char* const kFloat[] = {"float", "vec2", "vec3", "vec4"};
  static const char* const kInt[] = {"int", "ivec2", "ivec3", "ivec4"};
  static const char* const kUint[] = {"uint", "uvec2", "uvec3", "uvec4"};
  for (const char* t : kFloat)
    if (type == t) return out = AttributeType::Float, true;
  for (const char* t : kInt)
    if (type == t) return out = AttributeType::Int, true;
  for (const char* t : kUint)
    if (type == t) return out = AttributeType::Uint, true;
  return false;
}

}  // namespace

bool ParseShaderSource(const void* bytecode, std::size_t length, ShaderKind kind, ShaderSource& out,
                       std::string& error) {
  if (!bytecode || length == 0) {
    error = "no shader text";
    return false;
  }
  if (length > kMaxSourceBytes) {
    error = "shader text too long";
    return false;
  }
  std::string text(static_cast<const char*>(bytecode), length);
  for (unsigned char c : text) {
    // Tab, newline, carriage return, form feed and vertical tab pass; a byte such as 0x00 is
    // refused.
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') {
      error = "shader text holds a control character (compiled bytecode?)";
      return false;
    }
  }

  // Lines, without their ends.
  std::vector<std::string_view> lines;
  std::string_view rest(text);
  // A final newline ends the loop without adding an empty line. A carriage return stays on each
  // line, and Trim removes it for the header and version checks.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  std::size_t line = 0;
  if (lines.empty()) {
    error = "empty shader text";
    return false;
  }
  static const std::regex kHeader(R"(//!vornak ([a-z]+) ([A-Za-z0-9_]+))");
  std::cmatch header;
  const std::string_view first = Trim(lines[line++]);
  if (!std::regex_match(first.begin(), first.end(), header, kHeader)) {
    error = "missing header line \"//!vornak <kind> <name>\"";
    return false;
  }
  if (header[1].str() != KindWord(kind)) {
    error = "a " + header[1].str() + " shader where a " + KindWord(kind) + " shader is needed";
    return false;
  }
  while (line < lines.size() && Trim(lines[line]).empty()) ++line;
  if (line == lines.size() || Trim(lines[line]) != "#version 330 core") {
    error = "the line after the header must be \"#version 330 core\"";
    return false;
  }
  // Searched over the whole text rather than line by line.
  static const std::regex kMain(R"(\bvoid\s+main\s*\(\s*(void)?\s*\))");
  if (!std::regex_search(text, kMain)) {
    error = "no main function";
    return false;
  }

  ShaderSource parsed;
  parsed.kind = kind;
  parsed.name = header[2].str();
  if (kind == ShaderKind::Vertex) {
    static const std::regex kInput(
        R"(\s*(?:layout\s*\([^)]*\)\s*)?in\s+([a-z0-9]+)\s+([A-Za-z_][A-Za-z0-9_]*)\s*;\s*(//.*)?)");
    // Splits a name into its letters and its trailing digits, so "TexCoord12" gives "TexCoord" and
    // "12", that is semantic TEXCOORD with index 12; a name with digits in the middle, such as
    // "pos2x", fails.
    static const std::regex kName(R"(([A-Za-z_]*[A-Za-z_])([0-9]*))");
    for (; line < lines.size(); ++line) {
      const std::string l(lines[line]);
      std::smatch m;
      // Lines that are not an input declaration are skipped.
      if (!std::regex_match(l, m, kInput)) continue;
      ShaderInput input;
      if (!ReadInputType(m[1].str(), input.type)) {
        error = "vertex input " + m[2].str() + " has a type the layer cannot feed";
        return false;
      }
      input.glslName = m[2].str();
      // Built-in names are skipped, but only after their type has passed.
      if (input.glslName.rfind("gl_", 0) == 0) continue;
      std::smatch n;
      if (!std::regex_match(input.glslName, n, kName)) {
        error = "vertex input " + input.glslName + " is not a semantic name";
        return false;
      }
      input.semantic = n[1].str();
      for (char& c : input.semantic) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const std::string digits = n[2].str();
      // At most three digits, so stoul cannot overflow; "TEXCOORD0007" is refused.
      if (digits.size() > 3) {
        error = "vertex input " + input.glslName + " has a semantic index out of range";
        return false;
      }
      input.index = digits.empty() ? 0 : static_cast<unsigned>(std::stoul(digits));
      for (const ShaderInput& other : parsed.inputs) {
        // Compared after upper-casing, so "color" and "COLOR0" clash.
        if (other.semantic == input.semantic && other.index == input.index) {
          error = "vertex input " + input.glslName + " repeats a semantic";
          return false;
        }
      }
      parsed.inputs.push_back(std::move(input));
    }
  }
  // The output is written only here, so a failure leaves it untouched.
  parsed.text = std::move(text);
  out = std::move(parsed);
  return true;
}

}  // namespace platform::d3d11

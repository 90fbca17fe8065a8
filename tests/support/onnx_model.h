// tests/support/onnx_model.h: one-node ONNX models written by the tests themselves.
//
// No real denoise model can be had here, so tests and benchmarks of the
// denoiser write a graph of one 1x1 convolution, "input" [1, 3, 512, 512]
// to "output" [1, C, 512, 512], with the weights they choose: the identity,
// all zeros, or C = 1 for a model of the wrong output size. The protobuf
// encoding is a few lines of our own (field numbers of onnx.proto).
//
// Example:
//   writeTestFile(dir / "id.onnx", conv1x1Onnx(identityWeights()));
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace zelto::onnx_test {

inline void varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}
inline std::string field(int number, const std::string& bytes) {  // length-delimited
  std::string out;
  varint(out, static_cast<std::uint64_t>(number) << 3 | 2);
  varint(out, bytes.size());
  return out + bytes;
}
inline std::string number(int field, std::uint64_t v) {
  std::string out;
  varint(out, static_cast<std::uint64_t>(field) << 3);
  varint(out, v);
  return out;
}

/// A float tensor value-info of shape `dims`.
inline std::string valueInfo(const std::string& name, const std::vector<std::int64_t>& dims) {
  std::string shape;
  for (std::int64_t d : dims) shape += field(1, number(1, static_cast<std::uint64_t>(d)));
  const std::string tensor = number(1, 1) + field(2, shape);
  return field(1, name) + field(2, field(1, tensor));
}

/// An ONNX model of one 1x1 Conv with `weights` (C x 3 values, output channel major).
inline std::string conv1x1Onnx(const std::vector<float>& weights) {
  const std::uint64_t outChannels = weights.size() / 3;
  std::string raw;
  for (float w : weights) {
    const auto bits = std::bit_cast<std::uint32_t>(w);
    for (int i = 0; i < 4; ++i) raw.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  }
  const std::string initializer =
      number(1, outChannels) + number(1, 3) + number(1, 1) + number(1, 1) + number(2, 1) + field(8, "W") + field(9, raw);
  const std::string kernel = field(1, "kernel_shape") + number(8, 1) + number(8, 1) + number(20, 7);  // INTS
  const std::string node =
      field(1, "input") + field(1, "W") + field(2, "output") + field(3, "conv") + field(4, "Conv") + field(5, kernel);
  const std::string graph = field(1, node) + field(2, "tiny") + field(5, initializer) +
                            field(11, valueInfo("input", {1, 3, 512, 512})) +
                            field(12, valueInfo("output", {1, static_cast<std::int64_t>(outChannels), 512, 512}));
  return number(1, 7) + field(7, graph) + field(8, field(1, "") + number(2, 13));
}

inline std::vector<float> identityWeights() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }
inline std::vector<float> zeroWeights() { return std::vector<float>(9, 0.0f); }

}  // namespace zelto::onnx_test

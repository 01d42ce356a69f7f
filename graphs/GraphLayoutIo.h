// The bytes of the graph layout stream: little-endian integers, the graph
// records of an area (each graph's builder as an archive object of its
// own) and the parse of a whole stream into a plan that the frame applies
// only once every byte was read and accepted. The stream is outside input:
// every count and length is checked against the bytes left, and only graph
// builder classes (and, inside them, USB display options) are created.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "graphs/CBUGraph.h"
#include "graphs/CBUGraphBuilder.h"

constexpr int kLayoutVersion = 7;
constexpr int kLayoutNameField = 60;
constexpr std::int32_t kAreaVisibleBit = 268435456;  // the window's visible style bit

class LayoutStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LayoutWriter {
 public:
  void I32(std::int32_t v);
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  void Bytes(const void* data, std::size_t n);
  std::vector<std::uint8_t>& Data() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

class LayoutReader {
 public:
  LayoutReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::int32_t I32();
  std::uint8_t U8();
  void Bytes(void* out, std::size_t n);
  std::size_t Left() const { return size_ - pos_; }
  const std::uint8_t* Here() const { return data_ + pos_; }
  void Skip(std::size_t n);

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

struct StoredGraph {
  std::uint8_t graphId = 0;
  std::uint8_t secondary = 0;
  std::int32_t key = 0;  // 24 bits, zero-extended
  std::string name;
  std::int32_t colour = 0;
  std::int32_t shown = 0;
  std::int32_t style = 0;
  std::unique_ptr<CBUGraphBuilder> builder;
};

struct StoredArea {
  std::int32_t id = 0;
  std::int32_t visible = 0;
  std::int32_t yScaleType = 0;
  std::int32_t templateId = 0;
  std::vector<StoredGraph> graphs;
};

struct StoredLayout {
  std::int32_t version = 0;
  std::int32_t frameKind = 0;
  std::vector<StoredArea> areas;
  std::int32_t formViewShown = 0;
};

void WriteGraphRecords(LayoutWriter& out, const std::vector<std::unique_ptr<CBUGraph>>& graphs);
// Throws LayoutStreamError or platform::ArchiveException on a damaged stream.
std::vector<StoredGraph> ReadGraphRecords(LayoutReader& in);
// The stream up to the manager's state; the version and frame kind are not
// judged here. Throws as ReadGraphRecords.
StoredLayout ParseLayout(LayoutReader& in);

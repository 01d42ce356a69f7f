// A 1394 node's configuration ROM: read quadlet by quadlet through the
// analyzer, decoded into the texts of a tree (Bus_Info_Block, root directory,
// further directories and leaves), kept as a ".rom" text file. The link that
// carries the read requests to the bus is installed from outside: without
// one nothing is sent and every quadlet reads 0. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "legacy/bustree/BusTree.h"

namespace legacy {

std::string KeyValueName(int keyValue);
std::string KeyTypeName(int type);

class CConfigRom {
 public:
  explicit CConfigRom(int romKind) : kind(romKind) {}
  virtual ~CConfigRom() = default;
  virtual std::string Title() const = 0;
  virtual std::string Line(int index) const = 0;

  int kind;
  int destinationId = 0;
  std::array<std::uint32_t, 256> image{};
};

class CNoConfigRom : public CConfigRom {
 public:
  CNoConfigRom() : CConfigRom(0) {}
  std::string Title() const override { return "No ROM available"; }
  std::string Line(int) const override { return Title(); }
};

class CMinimalConfigRom : public CConfigRom {
 public:
  explicit CMinimalConfigRom(std::uint32_t first);
  std::string Title() const override { return "Minimal ROM format"; }
  std::string Line(int index) const override;
  std::uint32_t firstQuadlet;
};

class CRomDirectory : public CTreeNode {
 public:
  CRomDirectory(CTreeNode* parent, CTreeNode* sibling, int key, std::vector<std::uint32_t> quadlets);
  std::string Title() const;
  std::string Line(int index) const;
  bool IsLeaf() const { return key >= 0x80 && key <= 0xBF; }

  int key;
  std::vector<std::uint32_t> quadlets;  // the header, then length entries
  int length;
  int crc;
};

class CAsyncQuadletReader;

class CGeneralConfigRom : public CConfigRom {
 public:
  explicit CGeneralConfigRom(std::uint32_t first);
  ~CGeneralConfigRom() override;
  std::string Title() const override { return "Bus_Info_Block"; }
  std::string Line(int index) const override;
  // Reads the Bus_Info_Block and, unless only it is wanted, the directories.
  void Read(CAsyncQuadletReader& reader, bool busInfoOnly);

  int infoLength, crcLength, crc;
  std::vector<std::uint32_t> busInfo;
  std::unique_ptr<CRomDirectory> root;

 private:
  std::uint32_t Fetch(CAsyncQuadletReader& reader, std::uint32_t address);
  CRomDirectory* ReadDirectory(CAsyncQuadletReader& reader, std::uint32_t address, int key, CTreeNode* parent,
                               CTreeNode* sibling, std::vector<std::uint32_t>& seen);
};

// The link to the bus: hands one asynchronous request (header quadlets in
// host order, 12 or 16 bytes) to the addressed node and leaves the node's
// response in the reply buffer (quadlets in host order). Answers the
// transmitter's result.
class AsyncTransmitter {
 public:
  virtual ~AsyncTransmitter() = default;
  virtual int Transmit(const std::uint32_t* header, int headerBytes, int dataLength, int speedFlags,
                       const void* data, int code, std::uint32_t* reply, std::size_t replyQuadlets) = 0;
};
// Installs the link (not owned; null: none) and answers the previous one.
AsyncTransmitter* SetAsyncTransmitter(AsyncTransmitter* transmitter);

// A node on a simulated bus: answers read-quadlet requests to its ID within
// the ROM space from a ROM image.
class SimulatedRomNode : public AsyncTransmitter {
 public:
  SimulatedRomNode(int nodeId, std::vector<std::uint32_t> image) : nodeId_(nodeId & 0x3F), image_(std::move(image)) {}
  int Transmit(const std::uint32_t* header, int headerBytes, int dataLength, int speedFlags, const void* data,
               int code, std::uint32_t* reply, std::size_t replyQuadlets) override;
  int Requests() const { return requests_; }

 private:
  int nodeId_;
  std::vector<std::uint32_t> image_;
  int requests_ = 0;
};

class CAsyncQuadletReader {
 public:
  // Probes the analyzer and sets the status.
  CAsyncQuadletReader();
  int ReadQuadlets(int destinationId, std::uint32_t offset, int count, std::uint32_t* values);
  struct Request {
    std::uint16_t destinationId = 0;
    int tl = 0;
    std::uint16_t offsetHigh = 0;
    std::uint32_t offsetLow = 0;
    int dataLength = 0;
    const void* data = nullptr;
    int speed = 0;
    bool flag1 = false, flag2 = false;
  };
  int SendRequest(const Request& request, int code);

  int status = 0;  // 1 ready, 0 no analyzer, -3 no own node ID, -5 no answer, -1 identity not valid
  std::uint16_t ownNodeId = 0;
  const std::uint32_t* Header() const { return header_.data(); }

 private:
  std::array<std::uint32_t, 4> header_{};
  std::vector<std::uint32_t> reply_ = std::vector<std::uint32_t>(4200 / 4);
};

// Reads a node's ROM; null (the user was told why) when no read is
// possible. Only the Bus_Info_Block when asked.
std::unique_ptr<CConfigRom> ReadConfigRom(int destinationId, bool busInfoOnly);
// Replaces the question whether traffic generation runs (null: the older
// program's main frame is asked).
void SetTrafficGenerationQuery(std::function<bool()> query);

// The items of the Configuration ROM dialog's tree in order: (level, text).
std::vector<std::pair<int, std::string>> ConfigRomTreeItems(const CConfigRom* rom);

// The ".rom" text: header and 256 image lines.
std::string ConfigRomFileText(const CConfigRom* rom);
// Reads the values of a ".rom" file (at most 1024); false when the file
// cannot be opened.
bool ReadConfigRomFile(const std::string& path, std::vector<std::uint32_t>& values);

}  // namespace legacy

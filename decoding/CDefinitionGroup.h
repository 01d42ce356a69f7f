// The object model of the request and descriptor definition files and the
// decoding it performs: request groups (one ".req" file each) with their
// requests and endpoint-data decoders, descriptor sections (held in one
// global list), and the texts of wValue, wIndex, data stages and
// descriptor tables. Built once and then only read: decoding changes no
// state but a descriptor section's single-line flag, so decodes run on the
// user-interface thread (the tool and the benchmarks run them alone).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decoding/DefinitionText.h"

class CDefinitionGroup;

struct DependsCondition {
  int kind = 0;  // 0 none, 1 bmRequestType, 2 wValue, 3 wIndex, 4 data bytes
  int mask = 0;  // 0 = no mask
  int value = 0;
  int offset = -1;
  int width = 0;
  bool shift = false;
  std::string constant;
};
using Conditions = std::vector<DependsCondition>;

struct BitName {
  std::string name;
  int bit = 0;
};

constexpr std::uint32_t kDefaultFieldColor = 192 + 192 * 256 + 192 * 65536;

class CDecodeField {
 public:
  virtual ~CDecodeField() = default;
  bool Matches(const std::uint8_t* setup, const std::uint8_t* data, int length) const;
  // Bitmap text: the text, the label suffix, then a line per named bit.
  std::string FormatBitmap(std::int64_t value, const char* lineEnd) const;
  virtual std::string LabelSuffix() const = 0;

  std::array<DependsCondition, 10> conditions{};
  bool isBitmap = false;
  bool isFormatted = false;
  std::string text;
  bool showHeader = true;
  int multiplier = 1;
  const CDefinitionGroup* group = nullptr;
  std::uint32_t color = kDefaultFieldColor;
  std::vector<BitName> bits;
  int width = 0, first = 0, last = 0;
  bool littleEndian = true;
};

class CSetupField : public CDecodeField {
 public:
  std::string LabelSuffix() const override { return text.empty() ? "" : " :"; }
  int half = 0;  // 0 whole word, 1 high byte, 2 low byte
  std::uint16_t compare = 0;
};

class CDataField : public CDecodeField {
 public:
  std::string LabelSuffix() const override;
  void AppendBitmapHeader(std::string& out) const;
  // -1 nothing decoded; 0 text added; 1 a decisive text (a matching entry or
  // a to-the-end dump) that hides the further fields of the same bytes.
  int Decode(std::string& out, const std::uint8_t* setup, const std::uint8_t* data, int length, bool cellMode,
             std::string* bitString) const;
  std::int64_t compareValue = 0;
  bool twoArgs = false;
  std::string label;
};

// 1 to 4 bytes at data + position as one value; other widths give 0.
std::int64_t ReadFieldValue(const std::uint8_t* data, int position, int width, bool littleEndian);
// Value as "1"/"0" characters, most significant bit first.
std::string FormatBits(std::int64_t value, int bitCount);

// One trace-view cell of a decoded data stage: caption over value, the
// description (a bitmap's bit lines) and the field's colour. The summary
// cell of a descriptor list carries the count of descriptors it stands for
// (0 for a field's cell).
struct DataCellText {
  std::string caption;
  std::string value;
  std::string description;
  std::uint32_t color = kDefaultFieldColor;
  int descriptors = 0;
};

class CRequestDefinition {
 public:
  virtual ~CRequestDefinition() = default;
  virtual void Parse(const std::string& groupText);

  bool DecodeValue(std::string& out, const std::uint8_t* setup, bool cellMode, std::string* bitLines) const;
  bool DecodeIndex(std::string& out, const std::uint8_t* setup, bool cellMode, std::string* bitLines) const;
  bool DecodeData(std::string& out, const std::uint8_t* setup, const std::uint8_t* data, int length, int* width,
                  bool cellMode) const;
  // The cells of a data stage, one per field that decodes (the fields as
  // DecodeData skips them); a definition of descriptors gives one summary
  // cell of the first descriptor.
  std::vector<DataCellText> AddDataCells(const std::uint8_t* setup, const std::uint8_t* data, int length) const;

  std::uint8_t code = 0;
  std::string name;
  bool parsed = false;
  int offset = 0;
  int length = 0;
  CDefinitionGroup* group = nullptr;
  bool isDescriptorField = false;
  bool holdsDescriptors = false;
  std::vector<std::unique_ptr<CSetupField>> valueFields, indexFields;
  std::vector<std::unique_ptr<CDataField>> dataFields;

 protected:
  void ParseDataStage(const std::string& stage);
  void ParseSetupStage(const std::string& stage, std::vector<std::unique_ptr<CSetupField>>& into);

 private:
  bool DecodeSetup(const std::vector<std::unique_ptr<CSetupField>>& fields, std::uint16_t word, std::string& out,
                   const std::uint8_t* setup, bool cellMode, std::string* bitLines) const;
};

class CEndpointDefinition : public CRequestDefinition {
 public:
  void Parse(const std::string& block) override;
  // Whether this decoder takes data of a token: IN 0x69 / OUT 0xE1.
  bool Accepts(bool in) const { return direction == 0 ? !in : (direction == 1) == in; }
  std::string caption;
  int endpointType = 0;
  int direction = 0;  // 0 either, 1 IN, 2 OUT
  int maxPacketSize = 64;
  int maxTransferSize = 64;
  int commandId = 0;
  std::uint8_t endpointId = 1;
};

class CDefinitionGroup {
 public:
  enum Kind { kPlain = 0, kRequestGroup = 1, kDescriptorSection = 2 };
  virtual ~CDefinitionGroup() = default;
  // Loads the group from text, the contents of the file at path (an empty
  // text is an empty group); on return text holds what follows the group
  // (descriptor files).
  bool Load(const std::string& path, std::string& text);
  virtual void Clear();
  const std::vector<DefinedConstant>& Constants() const { return constants; }
  std::uint8_t GetClassCode() const { return classCode; }
  std::uint16_t GetVendorId() const { return vendorId; }
  std::uint16_t GetProductId() const { return productId; }
  // Class code, vendor and product id, subclass 0, protocol 0.
  std::array<std::uint8_t, 7> GetDecoderKey() const;

  std::vector<std::unique_ptr<CRequestDefinition>> definitions;
  int groupType = 3;
  std::string name;
  bool loaded = false;
  int kind = kPlain;
  std::uint8_t classCode = 0;
  std::uint16_t vendorId = 0, productId = 0;
  std::uint8_t subclassCode = 0, descriptorType = 0, descriptorSubtype = 0;
  bool hidHandOff = false;
  std::vector<DefinedConstant> constants;

 protected:
  virtual void LoadEndpointDecoders(const std::string& groupText) {}
};

class CRequestGroup : public CDefinitionGroup {
 public:
  CRequestGroup() { kind = kRequestGroup; }
  void Clear() override;
  const CRequestDefinition* FindRequest(std::uint8_t bRequest) const;
  const CEndpointDefinition* FindEndpointById(int id) const;
  const CEndpointDefinition* FindEndpointByCommand(int commandId) const;
  bool HasEndpointDecoderFor(bool in) const;
  int AssignEndpointCommandIds(int firstId);

  int commandId = 0;
  std::vector<std::unique_ptr<CEndpointDefinition>> endpoints;

 protected:
  void LoadEndpointDecoders(const std::string& groupText) override;
};

class CDescriptorGroup : public CDefinitionGroup {
 public:
  CDescriptorGroup() { kind = kDescriptorSection; }
  bool Matches(std::uint8_t type, std::uint8_t byteAfter, const std::uint8_t* setup, std::uint8_t interfaceClass,
               std::uint8_t interfaceSubclass) const;
  // The descriptor table of the descriptor at data; true unless the HID
  // hand-off failed.
  bool Decode(std::string& out, const std::uint8_t* setup, const std::uint8_t* data, int length) const;
  bool DecodeWithHidPlugin(std::string& out, const std::uint8_t* setup, const std::uint8_t* data, int length) const;
  std::string FormatRow(int offset, const std::string& label, const std::uint8_t* data, int width,
                        const std::string& description) const;
  std::string WrapDescription(const std::string& description) const;

  int nameWidth = 15;
  mutable bool singleLine = false;
};

using DescriptorList = std::vector<std::unique_ptr<CDescriptorGroup>>;

// The descriptor sections of every descriptor file, in load order.
DescriptorList& GlobalDescriptorList();
// Reads a definition or list file's text: false when it cannot be read.
// The file system's reader (ReadTextFile) unless texts in hand stand for
// the files.
using DefinitionTextSource = std::function<bool(const std::string& path, std::string& text)>;

// Appends the sections of a descriptor file to list; stops at the first
// section that fails.
void LoadDescriptorFile(const std::string& path, DescriptorList& list = GlobalDescriptorList());
void LoadDescriptorFile(const std::string& path, DescriptorList& list, const DefinitionTextSource& source);

struct DescriptorSummary {
  int count = 0;
  std::string title;
};
// The tables of every descriptor of a data block (summary: the first only,
// single-line). Always true; width gets the widest line.
bool DecodeDescriptorList(const DescriptorList& list, std::string& out, const std::uint8_t* setup,
                          const std::uint8_t* data, int length, int* width, DescriptorSummary* summary = nullptr);

// Reads a whole file in text mode (CR LF made LF); false when it cannot be
// opened.
bool ReadTextFile(const std::string& path, std::string& text);
// The lines of a list file: blanks trimmed, empty and ";" lines skipped.
std::vector<std::string> ReadListFile(const std::string& path, bool* opened = nullptr);
std::vector<std::string> ReadListFile(const std::string& path, bool* opened, const DefinitionTextSource& source);

// The packet-kind handlers: one class per kind of USB record (token, SOF,
// data, handshake, PRE, SPLIT, bus conditions, bad and short records) that
// answers what the rest of the program asks about a record of its kind
// (lengths, PID code, frame number, CRC and length errors, data bytes) and
// declares the record's fields for the bit views. `GetPacketKind` classifies
// a record and binds the calling thread's handler of that kind to it.
// Handlers belong to their thread's table; a handler stays bound until the
// next GetPacketKind of the same kind on the same thread.
#pragma once

#include <cstdint>

class CBitFieldLayout;
class CDisplayOptions;
class CTraceRecordSource;
class CUsbPacketEntity;

class CPacketKind {
 public:
  // The fifteen kinds, in the order of the thread's table.
  enum Kind {
    kToken, kSof, kData, kHandshake, kPre, kSplit, kSe0Se1, kSuspend, kResume, kChirp,
    kFsOnHs, kBad, kShortRecord, kNull, kVBus, kKindCount
  };

 public:  // the owning thread
  virtual ~CPacketKind() = default;
  virtual Kind GetKind() const = 0;

  // The record's CRC is in error: as the analyzer reported it, else as
  // computed.
  virtual bool HasCrcError() { return false; }
  // Binds to a record accessor and its document; the display options stay
  // null away from a trace view.
  virtual void Bind(CUsbPacketEntity* entity, CTraceRecordSource* document);
  // Header plus the kind's fixed payload bytes.
  virtual int GetFixedLength() const = 0;
  // Packet length - fixed length + 8: the data bytes of a data packet.
  virtual int GetDataLength();
  // The record bytes after the fixed part (the data bytes); null by default.
  virtual const std::uint8_t* GetVariablePart() { return nullptr; }
  // The packet bytes of the entity's payload view, PID byte first.
  virtual const std::uint8_t* GetPacketBytes();
  // The packet length in bytes as the entity computes it.
  virtual int GetPacketLength();
  // Appends the kind's header fields to the bound field layout.
  void DeclareHeaderFields() { DoDeclareHeaderFields(); }
  virtual bool HasLengthError() { return false; }
  virtual bool HasComputedCrcError() { return false; }
  // PID code 0-15, -1 for kinds without one.
  virtual int GetPidCode() { return -1; }
  // The 11 frame-number bits of an SOF in stored bit order, -1 otherwise.
  virtual int GetFrameNumber() { return -1; }
  virtual const std::uint8_t* GetRecordBytes();

  // The showing view's options (the trace view's row builder sets them).
  void SetDisplayOptions(CDisplayOptions* options) { options_ = options; }

  CUsbPacketEntity* GetEntity() const { return entity_; }
  CTraceRecordSource* GetDocument() const { return document_; }
  // The field layout of the entity's payload view; null when that view is
  // not built.
  CBitFieldLayout* GetBitLayout() const;
  CDisplayOptions* GetDisplayOptions() const { return options_; }

 protected:
  virtual void DoDeclareHeaderFields() {}
  void Declare(int width, const char* name);
  // Record kind: 3 for a bus-condition record, else the speed bits.
  int RecordKind() const;

 protected:  // state
  CUsbPacketEntity* entity_ = nullptr;
  const std::uint8_t* record_ = nullptr;  // header and payload of the bound record
  CDisplayOptions* options_ = nullptr;    // the showing view's options, or null
  CTraceRecordSource* document_ = nullptr;
};

// ---- family classes: every query of a packet family ----

// IN, OUT, SETUP, PING.
class CTokenPacketKindBase : public CPacketKind {
 public:
  bool HasCrcError() override;
  int GetFixedLength() const override { return 13; }
  bool HasLengthError() override { return GetPacketLength() != 3; }
  bool HasComputedCrcError() override;
  int GetPidCode() override;
};

class CSofPacketKindBase : public CPacketKind {
 public:
  bool HasCrcError() override;
  int GetFixedLength() const override { return 13; }
  bool HasLengthError() override { return GetPacketLength() != 3; }
  bool HasComputedCrcError() override;
  int GetPidCode() override { return 5; }
  int GetFrameNumber() override;
};

// DATA0, DATA1, DATA2, MDATA.
class CDataPacketKindBase : public CPacketKind {
 public:
  bool HasCrcError() override;
  int GetFixedLength() const override { return 11; }
  const std::uint8_t* GetVariablePart() override;
  bool HasLengthError() override;
  bool HasComputedCrcError() override;
  int GetPidCode() override;
};

// ACK, NAK, STALL, NYET.
class CHandshakePacketKindBase : public CPacketKind {
 public:
  int GetFixedLength() const override { return 11; }
  bool HasLengthError() override { return GetPacketLength() != 1; }
  int GetPidCode() override;
};

class CPrePacketKindBase : public CPacketKind {
 public:
  int GetFixedLength() const override { return 11; }
  int GetPidCode() override { return 12; }
};

class CSplitPacketKindBase : public CPacketKind {
 public:
  bool HasCrcError() override;
  int GetFixedLength() const override { return 14; }
  bool HasComputedCrcError() override;
  int GetPidCode() override { return 14; }
};

// SE0/SE1, suspend, resume, chirps: an 8-byte duration after the header.
class CBusConditionPacketKindBase : public CPacketKind {
 public:
  int GetFixedLength() const override { return 18; }
};

// ---- the fifteen kinds ----

class CTokenPacketKind : public CTokenPacketKindBase {
 public:
  Kind GetKind() const override { return kToken; }
 protected:
  void DoDeclareHeaderFields() override;
};

class CSofPacketKind : public CSofPacketKindBase {
 public:
  Kind GetKind() const override { return kSof; }
 protected:
  void DoDeclareHeaderFields() override;
};

class CDataPacketKind : public CDataPacketKindBase {
 public:
  Kind GetKind() const override { return kData; }
 protected:
  void DoDeclareHeaderFields() override;
};

class CHandshakePacketKind : public CHandshakePacketKindBase {
 public:
  Kind GetKind() const override { return kHandshake; }
 protected:
  void DoDeclareHeaderFields() override;
};

class CPrePacketKind : public CPrePacketKindBase {
 public:
  Kind GetKind() const override { return kPre; }
 protected:
  void DoDeclareHeaderFields() override;
};

class CSplitPacketKind : public CSplitPacketKindBase {
 public:
  Kind GetKind() const override { return kSplit; }
 protected:
  void DoDeclareHeaderFields() override;
};

class CSe0Se1PacketKind : public CBusConditionPacketKindBase {
 public:
  Kind GetKind() const override { return kSe0Se1; }
};

class CSuspendPacketKind : public CBusConditionPacketKindBase {
 public:
  Kind GetKind() const override { return kSuspend; }
};

class CResumePacketKind : public CBusConditionPacketKindBase {
 public:
  Kind GetKind() const override { return kResume; }
};

class CChirpPacketKind : public CBusConditionPacketKindBase {
 public:
  Kind GetKind() const override { return kChirp; }
};

// Full-speed K or J seen on a high-speed branch.
class CFsOnHsPacketKind : public CPacketKind {
 public:
  Kind GetKind() const override { return kFsOnHs; }
  int GetFixedLength() const override { return 18; }
};

// A bad or reserved PID byte, or a bus-condition code outside the list.
class CBadPacketKind : public CPacketKind {
 public:
  Kind GetKind() const override { return kBad; }
  int GetFixedLength() const override { return 11; }
 protected:
  void DoDeclareHeaderFields() override;
};

// A record that ends before its PID byte (a level-0 size of 0 to 10).
class CShortRecordPacketKind : public CPacketKind {
 public:
  Kind GetKind() const override { return kShortRecord; }
  int GetFixedLength() const override { return 11; }
 protected:
  void DoDeclareHeaderFields() override;
};

// A packet of no stated speed: binds to nothing and answers nothing.
class CNullPacketKind : public CPacketKind {
 public:
  Kind GetKind() const override { return kNull; }
  void Bind(CUsbPacketEntity*, CTraceRecordSource*) override {}
  int GetFixedLength() const override { return 0; }
  int GetDataLength() override { return 0; }
  const std::uint8_t* GetPacketBytes() override { return nullptr; }
  int GetPacketLength() override { return 0; }
  const std::uint8_t* GetRecordBytes() override { return nullptr; }
};

class CVBusPacketKind : public CPacketKind {
 public:
  Kind GetKind() const override { return kVBus; }
  int GetFixedLength() const override { return 18; }
};

// The handlers of one thread, one of each kind in table order.
class CPacketKindTable {
 public:  // the owning thread
  // The calling thread's table, made on first use.
  static CPacketKindTable& ForThisThread();
  CPacketKind& Get(CPacketKind::Kind kind);

 private:
  CPacketKindTable() = default;

  CTokenPacketKind token_;
  CSofPacketKind sof_;
  CDataPacketKind data_;
  CHandshakePacketKind handshake_;
  CPrePacketKind pre_;
  CSplitPacketKind split_;
  CSe0Se1PacketKind se0Se1_;
  CSuspendPacketKind suspend_;
  CResumePacketKind resume_;
  CChirpPacketKind chirp_;
  CFsOnHsPacketKind fsOnHs_;
  CBadPacketKind bad_;
  CShortRecordPacketKind shortRecord_;
  CNullPacketKind null_;
  CVBusPacketKind vbus_;
};

// The kind of the entity's loaded record (no binding).
CPacketKind::Kind ClassifyPacketRecord(CUsbPacketEntity* entity);
// Classifies the entity's record and returns the calling thread's handler
// of its kind, bound to the entity and document. Never fails: a record that
// fits no kind gets the bad-packet handler.
CPacketKind* GetPacketKind(CUsbPacketEntity* entity, CTraceRecordSource* document);

// Makes record accessors declare their packet fields through the handlers
// (done on first use of this file's code as well; the program calls it at
// start so that bit views never miss their fields).
void InstallPacketKindFieldDeclarer();

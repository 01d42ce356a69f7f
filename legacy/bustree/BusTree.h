// The IEEE 1394 bus tree: the generic outline tree (also used by the
// configuration ROM's directories), the self-ID runs a bus reset delivers,
// the decoded self-ID information of a node, the bus tree's nodes and the
// document that reads the self-IDs from the 1394 analyzer or a ".tsf" tree
// file and builds the physical tree from them. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

class QEventLoopLocker;

namespace legacy {

// Port states of the self-IDs and the two current states the tree adds.
enum PortState : int {
  kPortNotPresent = 0,
  kPortNotConnected = 1,
  kPortParent = 2,
  kPortChild = 3,
  kPortSuspended = 0x11,
  kPortDisabled = 0x21,
};

// A node of an outline tree. A node owns its children.
class CTreeNode {
 public:
  // Inserted into the parent's child list before the sibling (at the end
  // when the sibling is null).
  CTreeNode(CTreeNode* parent, CTreeNode* sibling, bool expanded);
  virtual ~CTreeNode();
  CTreeNode(const CTreeNode&) = delete;
  CTreeNode& operator=(const CTreeNode&) = delete;

  // The outline's layout: the glyph characters before the node's box (read
  // from the end), the node a glyph column stands for and the columns.
  virtual bool BuildPrefix(std::string& buffer, int& length) const;
  virtual int ColumnCount() const;
  virtual CTreeNode* NodeAtColumn(int column);

  // Makes an unlinked node a child of this node, before the sibling (null:
  // at the end).
  void InsertChild(CTreeNode* child, CTreeNode* before);

  CTreeNode* parent = nullptr;
  CTreeNode* nextSibling = nullptr;
  CTreeNode* prevSibling = nullptr;
  CTreeNode* lastChild = nullptr;
  CTreeNode* firstChild = nullptr;
  CTreeNode* buildLink = nullptr;  // only while the bus tree is built
  int expanded = 1;
};

// Pre-order walk of a subtree: a parent before its children, children from
// the last to the first, the children of a collapsed node skipped unless
// all nodes are asked for. Current() is the root until the first Next().
class CTreeNodeIterator {
 public:
  explicit CTreeNodeIterator(CTreeNode* root, bool allNodes = false);
  ~CTreeNodeIterator();
  CTreeNode* Current() const { return current_; }
  bool Next();

 private:
  CTreeNode* root_;
  CTreeNode* current_;
  CTreeNode* cursor_ = nullptr;
  std::unique_ptr<CTreeNodeIterator> sub_;
  bool all_;
};

// One physical ID's self-ID packets in the document's buffer.
struct SelfIdRun {
  std::size_t firstQuadlet = 0;  // index of its packet 0 in the buffer
  int validQuadlets = 0;
  int totalQuadlets = 0;
  int reportedAgain = 0;
  int initiatedReset = 0;
  int timesReported = 1;
  int ownNode = 0;
};

struct BTNodeInfo {
  std::vector<std::uint32_t> quadlets;
  int totalQuadlets = 0, validQuadlets = 0;
  int phyId = 0, linkActive = 0, gapCount = 0, speed = 0, contender = 0, powerClass = 0;
  int initiatedReset = 0;
  int more = 0;
  int jitter = 0, delay = 0, sawExtended7 = 0;
  std::array<int, 16> ports{};
  int childPorts = 0, parentPorts = 0, unconnectedPorts = 0;
  int portsPresent = 0;
  std::uint32_t nodeVendorId = 0x499602D2;
  std::uint32_t chipIdHi = 0, chipIdLo = 0;
  int ownNode = 0, timesReported = 0;
};

// Decodes a node's self-ID packets.
BTNodeInfo DecodeSelfIdRun(const std::uint32_t* first, const SelfIdRun& run);

class CBTNode : public CTreeNode {
 public:
  explicit CBTNode(std::unique_ptr<BTNodeInfo> info);
  bool BuildPrefix(std::string& buffer, int& length) const override;
  int ColumnCount() const override;
  CTreeNode* NodeAtColumn(int column) override;
  // A collapsed node with a next sibling has no line of its own.
  bool HiddenLine() const { return !expanded && nextSibling != nullptr; }
  // Copies the vendor information out of a configuration ROM image
  // (quadlet n at CSR offset 0x400 + 4n).
  void SetVendorInfo(const std::uint32_t* image);

  CBTNode* Parent() const { return static_cast<CBTNode*>(parent); }

  int expectedChildPorts = 0;
  int missingChildren = 0;
  std::unique_ptr<BTNodeInfo> info;
  int selected = 0;
  std::array<int, 16> currentPorts{};
  std::array<int, 16> reportedPorts{};
  int parentPort = -1;
  int portOnParent = -1;
};

// The glyph of a vertical line in a prefix (the code-page-437 bar).
constexpr char kPrefixBar = static_cast<char>(0xB3);

class CBTDoc : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kFileText = "ZEDA 1394 Tree Connection File";
  static constexpr const char* kTemplateString =
      "\nTree View \n\nTree files (*.tsf)\n.TSF\nUSBDravoTreeDoc\nUSB Dravo Tree Document";
  static constexpr int kTemplateId = 124;

  CBTDoc();
  ~CBTDoc() override;

  // A new document: the bus reset prompt, the self-IDs from the analyzer,
  // the tree, saved as "tree.tsf" in the user data folder.
  bool OnNewDocument();
  bool OnOpenDocument(const std::string& path);
  // The last open failed on a tree file cut short: its text read whole, it
  // ends inside its header or before the self-IDs its header counts. The
  // open itself shows no message; a caller that reports says so.
  bool OpenFoundFileCutShort() const { return openCutShort_; }
  bool OnSaveDocument(const std::string& path);
  // Save As: asks for a name (the framework's file dialog) and saves.
  bool OnFileSaveAs();

  // The tree from a self-ID buffer as the unit delivered it. fromAnalyzer:
  // the own node is asked of the analyzer.
  void TakeSelfIds(std::vector<std::uint32_t> quadlets, std::uint16_t ownNodeWord, bool fromAnalyzer);

  CBTNode* Root() const { return root_.get(); }
  CBTNode* Selected() const { return selected_; }
  void Select(CBTNode* node);
  const std::string& Path() const { return path_; }
  const std::vector<std::uint32_t>& Buffer() const { return buffer_; }
  const SelfIdRun* Run(int phyId) const { return runs_[phyId & 63].get(); }
  std::uint16_t LastPhyId() const { return lastPhyId_; }
  std::uint16_t OwnNodeWord() const { return ownNodeWord_; }
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified = true) { modified_ = modified; }
  // Every view of the document repaints (erasing the background).
  void RedrawViews();

  // The bus reset prompt the new document runs: 0 cancelled. Tests and
  // tools replace it; the default shows the "Tree Retrieving" dialog.
  using ResetPrompt = std::function<int()>;
  static ResetPrompt SetResetPrompt(ResetPrompt prompt);
  // The folder "tree.tsf" is written to (default: the user data folder).
  static std::string TreeFilePath();

 signals:
  void redrawRequested();

 private:
  void SplitRuns();
  void MarkOwnNode(bool fromAnalyzer);
  void BuildTree();

  std::unique_ptr<CBTNode> root_;
  std::vector<std::unique_ptr<CBTNode>> orphans_;  // left on the stack below the root
  CBTNode* selected_ = nullptr;
  std::string path_;
  std::vector<std::uint32_t> buffer_;
  std::array<std::unique_ptr<SelfIdRun>, 64> runs_;
  std::uint16_t lastPhyId_ = 0;
  std::uint16_t ownNodeWord_ = 0;
  bool modified_ = false;
  bool openCutShort_ = false;
  // The document keeps the application running while it exists (its
  // event loop does not end on the last window closing).
  std::unique_ptr<QEventLoopLocker> applicationLock_;
};

// The ".tsf" file's bytes for a buffer and own-node word.
std::vector<std::uint8_t> TreeFileBytes(const std::vector<std::uint32_t>& buffer, std::uint16_t ownNodeWord);

}  // namespace legacy

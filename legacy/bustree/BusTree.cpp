/*
 * Builds, walks and stores the tree of nodes on a bus from the self-ID quadlets they report.
 * CBTDoc gets the quadlets from the unit or a tree file, and TakeSelfIds takes them through three
 * steps: SplitRuns finds each node's run, MarkOwnNode marks the run of the own node, and BuildTree
 * decodes the runs and links the nodes. CTreeNode keeps the links and owns its children; CBTNode
 * adds the ports, which decide the columns of its line prefix. Saving writes the raw quadlets, so
 * opening a file rebuilds the tree by the same steps.
 */
#include "legacy/bustree/BusTree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QEventLoopLocker>

#include "device/DravoUSB.h"
#include "device/DriverTransport.h"
#include "legacy/dravo/CBusResetDlg.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"

namespace legacy {

// ---------------------------------------------------------------- CTreeNode

CTreeNode::CTreeNode(CTreeNode* parentNode, CTreeNode* sibling, bool isExpanded) : expanded(isExpanded ? 1 : 0) {
  if (parentNode != nullptr) parentNode->InsertChild(this, sibling);
}

// Deletes the children with the node; the next link is read first because the child is gone after
// delete. The node's own parent and siblings keep their links to it, so a linked node must go
// together with its parent.
CTreeNode::~CTreeNode() {
  CTreeNode* child = firstChild;
  while (child != nullptr) {
    CTreeNode* next = child->nextSibling;
    child->parent = nullptr;
    delete child;
    child = next;
  }
}

// before must be a child of this node, or null to append. The child is not unlinked from an older
// place, so it must have none.
void CTreeNode::InsertChild(CTreeNode* child, CTreeNode* before) {
  child->parent = this;
  if (before == nullptr) {
    child->prevSibling = lastChild;
    child->nextSibling = nullptr;
    if (lastChild != nullptr) lastChild->nextSibling = child;
    else firstChild = child;
    lastChild = child;
    return;
  }
  child->nextSibling = before;
  child->prevSibling = before->prevSibling;
  if (before->prevSibling != nullptr) before->prevSibling->nextSibling = child;
  else firstChild = child;
  before->prevSibling = child;
}

// Writes one column for each node on the way up, the root excepted, and one for each later sibling
// of that node. A collapsed sibling shows '+' only on the line of a first child, among that
// child's own siblings. NodeAtColumn repeats this walk and glyph test, so the two must change
// together.
bool CTreeNode::BuildPrefix(std::string& buffer, int& length) const {
  buffer.clear();
  for (const CTreeNode* a = this; a != nullptr && a->parent != nullptr; a = a->parent) {
    buffer += a == this ? (expanded ? '-' : '+') : ' ';
    for (const CTreeNode* s = a->nextSibling; s != nullptr; s = s->nextSibling) {
      if (s->expanded) buffer += kPrefixBar;
      else if (s->parent == parent && a->prevSibling == nullptr) buffer += '+';
      else buffer += ' ';
    }
  }
  length = static_cast<int>(buffer.size());
  return true;
}

int CTreeNode::ColumnCount() const {
  int count = 0;
  for (const CTreeNode* a = this; a != nullptr && a->parent != nullptr; a = a->parent) {
    ++count;
    for (const CTreeNode* s = a->prevSibling; s != nullptr; s = s->prevSibling) ++count;
  }
  return count - 1;
}

CTreeNode* CTreeNode::NodeAtColumn(int column) {
  int c = 0;
  for (CTreeNode* a = this; a != nullptr && a->parent != nullptr; a = a->parent) {
    if (c++ == column) return a == this ? this : nullptr;
    for (CTreeNode* s = a->nextSibling; s != nullptr; s = s->nextSibling) {
      if (c++ != column) continue;
      const bool glyph = s->expanded || (s->parent == parent && a->prevSibling == nullptr);
      return glyph ? s : nullptr;
    }
  }
  return nullptr;
}

// -------------------------------------------------------- CTreeNodeIterator

CTreeNodeIterator::CTreeNodeIterator(CTreeNode* root, bool allNodes) : root_(root), current_(root), all_(allNodes) {}

CTreeNodeIterator::~CTreeNodeIterator() = default;

// Visits a node before its children, and children from last to first: root R with children A and
// B, and C under B, gives R, B, C, A. sub_ walks the subtree at cursor_; its first node is already
// current, so only later ones come from sub_->Next(). Nothing below a collapsed node is visited
// unless all_ is set.
bool CTreeNodeIterator::Next() {
  if (current_ == nullptr) return false;
  if (current_ == root_ && cursor_ == nullptr) {
    if (root_ == nullptr || !(all_ || root_->expanded) || root_->lastChild == nullptr) {
      current_ = nullptr;
      return false;
    }
    cursor_ = root_->lastChild;
    sub_ = std::make_unique<CTreeNodeIterator>(cursor_, all_);
    current_ = cursor_;
    return true;
  }
  if (sub_ && sub_->Next()) {
    current_ = sub_->Current();
    return true;
  }
  cursor_ = cursor_ != nullptr ? cursor_->prevSibling : nullptr;
  if (cursor_ == nullptr) {
    sub_.reset();
    current_ = nullptr;
    return false;
  }
  sub_ = std::make_unique<CTreeNodeIterator>(cursor_, all_);
  current_ = cursor_;
  return true;
}

// ------------------------------------------------------------ self-ID model

BTNodeInfo DecodeSelfIdRun(const std::uint32_t* first, const SelfIdRun& run) {
  BTNodeInfo info;
  info.quadlets.assign(first, first + run.totalQuadlets);
  info.totalQuadlets = run.totalQuadlets;
  info.validQuadlets = run.validQuadlets;
  auto port = [&info](int index, int value) {
    info.ports[static_cast<std::size_t>(index)] = value;
    if (value == kPortNotConnected) ++info.unconnectedPorts;
    else if (value == kPortParent) ++info.parentPorts;
    else if (value == kPortChild) ++info.childPorts;
    if (value >= 1 && value <= 3) info.portsPresent = index + 1;
  };
  // Steps by two because each quadlet is followed by its complement, and stops at validQuadlets,
  // since what lies beyond need not be paired.
  for (int j = 0; j < run.validQuadlets && j < run.totalQuadlets; j += 2) {
    const std::uint32_t q = first[j];
    if ((q & 0x800000) == 0) {
      info.phyId = (q >> 24) & 0x3F;
      info.linkActive = (q >> 22) & 1;
      info.gapCount = (q >> 16) & 0x3F;
      info.speed = (q >> 14) & 3;
      info.contender = (q >> 11) & 1;
      info.powerClass = (q >> 8) & 7;
      info.more = q & 1;
      info.jitter = info.delay = info.sawExtended7 = 0;
      // Two bits a port from bit 7 down: a low byte of 0xB4 gives ports 0 to 2 the values 2, 3 and
      // 1.
      for (int p = 0; p < 3; ++p) port(p, static_cast<int>((q >> (6 - 2 * p)) & 3));
      continue;
    }
    switch ((q >> 20) & 7) {
      case 0:
        info.more = q & 1;
        for (int p = 0; p < 8; ++p) port(3 + p, static_cast<int>((q >> (16 - 2 * p)) & 3));
        break;
      case 1:
        info.more = q & 1;
        for (int p = 0; p < 5; ++p) port(11 + p, static_cast<int>((q >> (16 - 2 * p)) & 3));
        break;
      case 7:
        info.jitter = (q >> 8) & 7;
        info.delay = (q >> 4) & 0xF;
        // Speed 3 in the base quadlet defers to the value here, so the base quadlet must be
        // decoded first.
        if (info.speed == 3) info.speed = (q >> 1) & 7;
        info.sawExtended7 = 1;
        info.more = q & 1;
        break;
      default: break;
    }
  }
  info.initiatedReset = run.initiatedReset;
  info.ownNode = run.ownNode;
  info.timesReported = run.timesReported;
  info.nodeVendorId = 0x499602D2;
  info.chipIdHi = info.chipIdLo = 0;
  return info;
}

// ------------------------------------------------------------------ CBTNode

CBTNode::CBTNode(std::unique_ptr<BTNodeInfo> nodeInfo) : CTreeNode(nullptr, nullptr, true), info(std::move(nodeInfo)) {}

namespace {

// The walk BuildPrefix and NodeAtColumn share: calls put(character, node
// the column stands for) per column.
template <class Put>
void WalkPrefix(const CBTNode* self, Put put) {
  // Goes from the node up to just below the root. At each level the ports below a's own port get
  // columns, highest first, and s steps back one sibling per child port to stay in line. With
  // ports 0 to 2 child, parent and not connected, and a on port 3, the columns are a's own, a
  // blank for port 2 and the child on port 0.
  for (const CBTNode* a = self; a != nullptr && a->parent != nullptr; a = a->Parent()) {
    if (a == self) put(self->expanded ? '-' : '+', self);
    else put(' ', nullptr);
    const CBTNode* p = a->Parent();
    const CBTNode* s = static_cast<const CBTNode*>(a->prevSibling);
    for (int port = a->portOnParent - 1; port >= 0; --port) {
      const int state = p->reportedPorts[static_cast<std::size_t>(port)];
      if (state == kPortParent) continue;
      if (state != kPortChild) {
        put(' ', nullptr);
        continue;
      }
      if (s == nullptr) put(' ', nullptr);
      else if (s->expanded) put(kPrefixBar, s);
      else if (s->parent == self->parent && a->nextSibling == nullptr) put('+', s);
      else put(' ', nullptr);
      if (s != nullptr) s = static_cast<const CBTNode*>(s->prevSibling);
    }
  }
}

}  // namespace

bool CBTNode::BuildPrefix(std::string& buffer, int& length) const {
  buffer.clear();
  if (HiddenLine()) {
    length = -1;
    return false;
  }
  WalkPrefix(this, [&buffer](char c, const CBTNode*) { buffer += c; });
  length = static_cast<int>(buffer.size());
  return true;
}

int CBTNode::ColumnCount() const {
  std::string buffer;
  int length = 0;
  BuildPrefix(buffer, length);
  return length - 1;
}

CTreeNode* CBTNode::NodeAtColumn(int column) {
  int c = 0;
  const CBTNode* found = nullptr;
  WalkPrefix(this, [&](char, const CBTNode* node) {
    if (c++ == column) found = node;
  });
  return const_cast<CBTNode*>(found);
}

// image needs at least five quadlets: the vendor is the top 24 bits of image[3], the chip ID the
// 40 bits that follow.
void CBTNode::SetVendorInfo(const std::uint32_t* image) {
  if (!info || image == nullptr) return;
  info->nodeVendorId = image[3] >> 8;
  info->chipIdHi = image[3] & 0xFF;
  info->chipIdLo = image[4];
}

// ------------------------------------------------------------------- CBTDoc

namespace {

CBTDoc::ResetPrompt& ResetPromptSlot() {
  static CBTDoc::ResetPrompt prompt;
  return prompt;
}

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

CBTDoc::CBTDoc() {
  // Keeps the application from quitting by itself while the document lives; without an application
  // object there is nothing to hold.
  if (QCoreApplication::instance() != nullptr) applicationLock_ = std::make_unique<QEventLoopLocker>();
}

CBTDoc::~CBTDoc() = default;

CBTDoc::ResetPrompt CBTDoc::SetResetPrompt(ResetPrompt prompt) {
  ResetPrompt previous = std::move(ResetPromptSlot());
  ResetPromptSlot() = std::move(prompt);
  return previous;
}

std::string CBTDoc::TreeFilePath() { return platform::UserDataPath("tree.tsf"); }

bool CBTDoc::OnNewDocument() {
  // Without a replacement the "Tree Retrieving" prompt asks the user and
  // has the unit reset the bus.
  const ResetPrompt& prompt = ResetPromptSlot();
  if ((prompt ? prompt() : PerformBusReset({}, {})) == 0) return false;
  std::vector<std::uint32_t> quadlets(400, 0);
  DeviceSleep(500);
  const std::uint32_t zero = 0;
  dravo_usb::DeviceWriteVendorRequest(8, 0, 0xFFFF, 4, &zero, false);
  std::size_t count = 0;
  DriverTransport& transport = GetDriverTransport();
  const int handle = transport.Open("\\\\.\\Scru1394\\PIPE00", DriverTransport::Access::read);
  if (handle < 0) {
    platform::MessageBox("hDev == INVALID_HANDLE_VALUE", platform::MB_OK, "Failed opening PIPE00");
  } else {
    const long n = transport.Read(handle, reinterpret_cast<std::uint8_t*>(quadlets.data()), 1600, 5000);
    transport.Close(handle);
    if (n < 0) platform::MessageBox("ReadFile failed!", platform::MB_OK, "Error");
    else count = static_cast<std::size_t>(n) / 4;
  }
  // The count is 0 after a failed open or read; the document then becomes an empty tree and is
  // still saved. The division drops a trailing part of a quadlet.
  quadlets.resize(count);
  TakeSelfIds(std::move(quadlets), 0, true);
  path_ = "tree.tsf";
  // The tree file goes to the user data folder, never to whatever the
  // current folder happens to be.
  OnSaveDocument(TreeFilePath());
  path_ = TreeFilePath();
  return true;
}

bool CBTDoc::OnFileSaveAs() {
  platform::FileDialogRequest request;
  request.open = false;
  request.defaultExtension = "tsf";
  request.filter = "Tree files (*.tsf)|*.tsf|";
  request.fileName = path_;
  const auto chosen = platform::RunFileDialog(request);
  if (chosen.empty()) return false;
  if (OnSaveDocument(chosen.front())) return true;
  platform::MessageBox("Unable to save " + chosen.front(), platform::MB_OK | platform::MB_ICONERROR);
  return false;
}

bool CBTDoc::OnOpenDocument(const std::string& path) {
  path_ = path;
  platform::File file;
  if (!file.Open(path, platform::File::modeRead)) return false;
  std::uint8_t header[48] = {};
  openCutShort_ = false;
  try {
    const std::uint32_t got = file.Read(header, sizeof header);
    if (std::strncmp(reinterpret_cast<const char*>(header), kFileText, 32) != 0) return false;
    if (got != sizeof header) {
      openCutShort_ = true;  // its text read whole
      return false;
    }
    if (Le32(header + 32) == 0) return false;
    const std::uint32_t n = Le32(header + 36);
    const std::uint16_t own = static_cast<std::uint16_t>(header[40] | (header[41] << 8));
    // The count must fit the file before anything is allocated for it.
    const std::uint64_t length = file.GetLength();
    // The product is taken in 64 bits so it cannot wrap, and the subtraction cannot go below zero
    // because 48 bytes were read. The limit on n keeps n * 4u in the read below within 32 bits.
    if (static_cast<std::uint64_t>(n) * 4 > length - sizeof header || n > 0x3FFFFFFFu) {
      openCutShort_ = true;
      return false;
    }
    std::vector<std::uint32_t> quadlets(n);
    if (n > 0 && file.Read(quadlets.data(), n * 4u) != n * 4u) return false;
    // Only a file read in full gets here, so a failure before it leaves the old tree in place.
    TakeSelfIds(std::move(quadlets), own, false);
  } catch (const platform::FileException&) {
    return false;
  }
  return true;
}

// Little-endian layout: text in bytes 0-31, 256 at 32, the quadlet count at 36, the own-node word
// at 40, zeros up to 47, quadlets from 48; 10 quadlets make 88 bytes. OnOpenDocument reads these
// offsets, so both must change together. kFileText must fit in 32 bytes.
std::vector<std::uint8_t> TreeFileBytes(const std::vector<std::uint32_t>& buffer, std::uint16_t ownNodeWord) {
  std::vector<std::uint8_t> out(32, 0);
  std::memcpy(out.data(), CBTDoc::kFileText, std::strlen(CBTDoc::kFileText));
  PutLe(out, 256, 4);
  PutLe(out, static_cast<std::uint32_t>(buffer.size()), 4);
  PutLe(out, ownNodeWord, 2);
  PutLe(out, 0, 2);
  PutLe(out, 0, 4);
  for (std::uint32_t q : buffer) PutLe(out, q, 4);
  return out;
}

bool CBTDoc::OnSaveDocument(const std::string& path) {
  const std::vector<std::uint8_t> bytes = TreeFileBytes(buffer_, ownNodeWord_);
  try {
    platform::ReplaceFileAtomically(path, bytes.data(), bytes.size());
  } catch (const platform::FileException&) {
    return false;
  }
  path_ = path;
  modified_ = false;
  return true;
}

void CBTDoc::TakeSelfIds(std::vector<std::uint32_t> quadlets, std::uint16_t ownNodeWord, bool fromAnalyzer) {
  selected_ = nullptr;
  root_.reset();
  orphans_.clear();
  for (auto& run : runs_) run.reset();
  lastPhyId_ = 0;
  buffer_ = std::move(quadlets);
  ownNodeWord_ = ownNodeWord;
  // The order matters: MarkOwnNode needs lastPhyId_ and the runs from SplitRuns, and BuildTree
  // copies the own-node mark into the nodes it makes.
  SplitRuns();
  MarkOwnNode(fromAnalyzer);
  BuildTree();
}

void CBTDoc::SplitRuns() {
  const long count = static_cast<long>(buffer_.size());
  long i = 0, start = -1, end = 0;
  auto close = [&](long x, bool last) {
    const std::uint32_t first = buffer_[static_cast<std::size_t>(start)];
    const int phy = static_cast<int>((first >> 24) & 0x3F);
    lastPhyId_ = static_cast<std::uint16_t>(phy);
    const int total = static_cast<int>(last ? end - start : x - start);
    const int valid = static_cast<int>(end - start);
    auto& run = runs_[static_cast<std::size_t>(phy)];
    // A PHY ID seen again keeps one entry: the count and the reset bit build up, while the
    // position and lengths below are those of the latest run.
    if (!run) {
      run = std::make_unique<SelfIdRun>();
      run->initiatedReset = (first >> 1) & 1;
    } else {
      run->reportedAgain = 1;
      run->initiatedReset |= (first >> 1) & 1;
      ++run->timesReported;
    }
    run->firstQuadlet = static_cast<std::size_t>(start);
    run->totalQuadlets = total;
    run->validQuadlets = valid;
  };
  while (i < count - 1) {
    const std::uint32_t q = buffer_[static_cast<std::size_t>(i)];
    // A quadlet counts only with its complement right after it. On a mismatch the scan moves one
    // quadlet, not two, to find the pairing again.
    if (q == 0 || buffer_[static_cast<std::size_t>(i + 1)] != ~q) {
      ++i;
      continue;
    }
    if ((q & 0x800000) == 0) {
      if (start != -1) close(i, false);
      start = i;
      end = i;
    }
    // end grows only while pairs follow without a gap. With pairs at 0 and 2, a stray quadlet at
    // 4, an extended pair at 5 and the next node at 7, the run gets total 7 and valid 4.
    if (end == i) end = i + 2;
    i += 2;
  }
  if (start != -1) close(0, true);
}

void CBTDoc::MarkOwnNode(bool fromAnalyzer) {
  // Bit 0x8000 says the word holds a node ID; without it the ID of the last run is used. An answer
  // from the unit replaces either one if it has that bit: bytes 0x03, 0x80 give 0x8003, so run 3
  // is marked.
  if ((ownNodeWord_ & 0x8000) == 0) ownNodeWord_ = static_cast<std::uint16_t>(0x8000 | lastPhyId_);
  if (fromAnalyzer) {
    std::uint8_t value[2] = {};
    if (dravo_usb::DeviceReadVendorRequest(10, 0x5128, 0, 2, value, true) > 0 && (value[1] & 0x80) != 0)
      ownNodeWord_ = static_cast<std::uint16_t>(0x8000 | (value[0] & 0x3F));
  }
  if (auto& run = runs_[ownNodeWord_ & 0x3F]) run->ownNode = 1;
}

// Takes the PHY IDs in rising order, with a stack of nodes still without a parent. A node
// reporting k child ports takes the top k as children. With leaves 0 and 1 and node 2 reporting
// two child ports, 1 is popped first and 0 is then put in front of it, so the children stand in
// rising order.
void CBTDoc::BuildTree() {
  CBTNode* top = nullptr;  // the stack of nodes without a parent, through their build links
  std::vector<std::unique_ptr<CBTNode>> made;
  for (int phy = 0; phy < 64; ++phy) {
    const SelfIdRun* run = runs_[static_cast<std::size_t>(phy)].get();
    if (run == nullptr) continue;
    auto info = std::make_unique<BTNodeInfo>(DecodeSelfIdRun(buffer_.data() + run->firstQuadlet, *run));
    auto owned = std::make_unique<CBTNode>(std::move(info));
    CBTNode* node = owned.get();
    node->buildLink = top;
    node->expectedChildPorts = node->info->childPorts;
    CBTNode* rest = top;
    for (int k = 0; k < node->expectedChildPorts; ++k) {
      if (rest == nullptr) {
        // An empty stack means fewer nodes than child ports. The node is still kept, but the port
        // fields below are not filled for it.
        ++node->missingChildren;
        continue;
      }
      CBTNode* child = rest;
      rest = static_cast<CBTNode*>(child->buildLink);
      child->buildLink = nullptr;
      node->InsertChild(child, node->firstChild);
    }
    if (node->missingChildren > 0) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "Please make sure you have no loops in your setup!\n\nNode with Physical ID %d reported "
                    "error.\n\nchild ports reported:     %d\nchildren encountered:  %d",
                    node->info->phyId, node->expectedChildPorts,
                    node->expectedChildPorts - node->missingChildren);
      platform::MessageBox(text, platform::MB_OK | platform::MB_ICONWARNING, "Error during Tree Building");
    } else {
      node->currentPorts = node->info->ports;
      node->reportedPorts = node->info->ports;
      for (int p = 0; p < 16; ++p)
        if (node->info->ports[static_cast<std::size_t>(p)] == kPortParent) {
          node->parentPort = p;
          break;
        }
      int p = 0;
      for (CTreeNode* c = node->firstChild; c != nullptr; c = c->nextSibling) {
        while (p < 16 && node->info->ports[static_cast<std::size_t>(p)] != kPortChild) ++p;
        // Children in rising order of PHY ID are paired with the child ports in rising order;
        // WalkPrefix relies on this pairing.
        static_cast<CBTNode*>(c)->portOnParent = p < 16 ? p : -1;
        if (p < 16) ++p;
      }
    }
    node->buildLink = rest;
    top = node;
    made.push_back(std::move(owned));
  }
  // Nodes with a parent belong to it; the root is the node made last; the
  // others left on the stack are kept apart (not shown).
  for (auto& m : made) {
    // From here on the parent's destructor deletes the node, so the unique_ptr must let go of it.
    if (m->parent != nullptr) m.release();
    else if (m.get() == top) root_ = std::move(m);
    else orphans_.push_back(std::move(m));
  }
  for (auto& o : orphans_) o->buildLink = nullptr;
  if (root_) root_->buildLink = nullptr;
  if (!root_) return;
  CTreeNodeIterator walk(root_.get());
  for (CTreeNode* n = walk.Current(); n != nullptr; n = walk.Next() ? walk.Current() : nullptr) {
    auto* b = static_cast<CBTNode*>(n);
    if (b->info && b->info->ownNode) {
      Select(b);
      break;
    }
  }
}

// Keeps one node selected at a time; null clears the selection. The old node must still exist,
// which is why TakeSelfIds sets selected_ to null before it deletes the tree.
void CBTDoc::Select(CBTNode* node) {
  if (selected_ != nullptr) selected_->selected = 0;
  selected_ = node;
  if (node != nullptr) node->selected = 1;
}

void CBTDoc::RedrawViews() { emit redrawRequested(); }

}  // namespace legacy

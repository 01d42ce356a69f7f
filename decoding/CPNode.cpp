/*
 * Implements the nodes that decoding scripts are parsed into: ownership, binding, evaluation and
 * trace output. A new node sits in its thread's parentless set until SetParent moves it into a
 * tree, where its parent deletes it. Bind then resolves names to global slots, local indexes and
 * functions and folds constant subtrees into literals. Evaluate walks the tree, sharing the
 * running function, parser, return flag and call depth through the thread state. Assignments treat
 * their target in a fixed order: PrepareTarget takes the indexes once, GetValueAddress finds the
 * storage, and RefreshValueAddress finds it again after the value has been evaluated.
 */
#include "decoding/CPNode.h"

#include "decoding/CPContext.h"
#include "decoding/CParser.h"
#include "decoding/CParser_p.h"

namespace {

// Serves the trace text alone; a code without an entry prints as "?".
const char* OperatorName(std::int32_t code) {
  switch (code) {
    case kOpAdd: return "+";
    case kOpSub: return "-";
    case kOpMul: return "*";
    case kOpDiv: return "/";
    case kOpMod: return "%";
    case kOpShl: return "<<";
    case kOpShr: return ">>";
    case kOpAnd: return "&";
    case kOpOr: return "|";
    case kOpXor: return "^";
    case kOpNot: return "~";
    case kOpLogNot: return "!";
    case kOpEq: return "==";
    case kOpGt: return ">";
    case kOpGe: return ">=";
    case kOpLt: return "<";
    case kOpLe: return "<=";
    case kOpNe: return "!=";
    case kOpLogAnd: return "&&";
    case kOpLogOr: return "||";
    case kOpSubscript: return "[]";
    case kOpHead: return "HEAD";
    case kOpTail: return "TAIL";
    case kOpReturn: return "RETURN";
    case kOpSizeof: return "SIZEOF";
    case kOpFirst: return "FIRST";
    case kOpLast: return "LAST";
    case kOpPrev: return "PREV";
    case kOpNext: return "NEXT";
    case kOpMore: return "MORE";
    case kOpAssign: return "=";
    case kOpPreInc: return "pre ++";
    case kOpPreDec: return "pre --";
    case kOpPostInc: return "post ++";
    case kOpPostDec: return "post --";
  }
  return "?";
}

void DumpChild(const CPNode* node, int depth) {
  if (node) node->Dump(depth);
}

}  // namespace

// ---------------------------------------------------------------------------
// CPNode

CPNode::CPNode() {
  ScriptThreadState& ts = ScriptThread();
  // The node goes in at the front of a doubly linked list. Keeping the address of the list head
  // lets Unlink remove a first node without asking for the thread state again.
  freeHead_ = &ts.parentless;
  nextFree_ = ts.parentless;
  if (nextFree_) nextFree_->prevFree_ = this;
  ts.parentless = this;
}

CPNode::~CPNode() { Unlink(); }

void CPNode::Unlink() {
  // A null head marks a node outside the set, either attached before or built as Untracked, so
  // unlinking a second time does nothing.
  if (!freeHead_) return;
  if (prevFree_) prevFree_->nextFree_ = nextFree_;
  else *freeHead_ = nextFree_;
  if (nextFree_) nextFree_->prevFree_ = prevFree_;
  prevFree_ = nextFree_ = nullptr;
  freeHead_ = nullptr;
}

void CPNode::SetParent(CPNode* parent) {
  parent_ = parent;
  Unlink();
  // Binding, evaluation and deletion recurse as deep as a tree is high:
  // a tree higher than the limit stops the parse (see the scanner).
  if (parent && parent->height_ <= height_) {
    // A leaf has height 1, so its parent becomes 2 and the next level 3. Just the direct parent is
    // raised, so a subtree should be complete before it is attached itself; heights are not
    // lowered again.
    parent->height_ = height_ + 1;
    if (parent->height_ > kMaxTreeHeight) ScriptThread().treeTooHigh = true;
  }
}

// The set holds the roots of unattached subtrees, since children left it when they got a parent.
// Deleting a root takes its subtree along, so no node is deleted twice.
void CPNode::DeleteParentlessNodes() {
  ScriptThreadState& ts = ScriptThread();
  while (ts.parentless) delete ts.parentless;  // each deletion unlinks it
}

// Indents by two spaces a level and adds no line end: callers put it in the text.
void CPNode::DumpLine(int depth, const std::string& text) {
  std::string line;
  for (int i = 0; i < depth; ++i) line += "  ";
  ScriptTrace(line + text);
}

void CPNode::Dump(int depth) const { DumpLine(depth, ""); }

// ---------------------------------------------------------------------------
// Literals, identifiers, members

void CPLiteral::Dump(int depth) const { DumpLine(depth, "Literal: " + value_.DumpText() + "\n"); }

void CPIdent::Dump(int depth) const { DumpLine(depth, "Identifier: " + name_ + "\n"); }

// A global of the same name wins over a local. Otherwise the function being bound hands out an
// index, new for a name it has not met. With no parser the identifier still counts as bound and
// then evaluates to NULL.
CPNode* CPIdent::Bind() {
  ScriptThreadState& ts = ScriptThread();
  bound_ = true;
  if (ts.currentParser) {
    if (CPValue* slot = ts.currentParser->FindGlobalSlot(name_)) {
      global_ = slot;
      return this;
    }
    if (ts.currentFunction) local_ = ts.currentFunction->LocalIndex(name_);
  }
  return this;
}

CPValue CPIdent::Evaluate() {
  ScriptThreadState& ts = ScriptThread();
  if (bound_) {
    if (global_) return *global_;
    // The index refers to the frame of the running function, which is the one this identifier was
    // bound in. Outside a call there is no frame and the result is NULL.
    if (ts.currentFunction && local_ >= 0) {
      auto* frame = ts.currentFunction->Frame();
      if (frame && static_cast<std::size_t>(local_) < frame->size()) return (*frame)[static_cast<std::size_t>(local_)];
    }
    return {};
  }
  if (ts.currentParser) {
    if (CPValue* slot = ts.currentParser->FindGlobalSlot(name_)) return *slot;
  }
  if (!ts.currentFunction) return {};
  // Unbound trees look the name up at each evaluation. Reading a local that has not been assigned
  // adds a message and gives NULL without creating it.
  if (CPValue* local = ts.currentFunction->FindLocal(name_)) return *local;
  if (ts.currentParser) ts.currentParser->AddMessage("Reference to undefined variable '" + name_ + "'\n");
  return {};
}

CPValue* CPIdent::GetValueAddress() {
  ScriptThreadState& ts = ScriptThread();
  if (bound_) {
    if (global_) return global_;
    if (ts.currentFunction && local_ >= 0) {
      auto* frame = ts.currentFunction->Frame();
      if (frame && static_cast<std::size_t>(local_) < frame->size()) return &(*frame)[static_cast<std::size_t>(local_)];
    }
    return nullptr;
  }
  if (ts.currentParser) {
    if (CPValue* slot = ts.currentParser->FindGlobalSlot(name_)) return slot;
  }
  if (!ts.currentFunction || !ts.currentFunction->ByNameFrame()) return nullptr;
  // Taking the address creates the variable as NULL, which is how a first assignment in an unbound
  // function defines it. Addresses into an unordered_map survive later insertions, so the pointer
  // stays good while other locals appear.
  return &(*ts.currentFunction->ByNameFrame())[name_];
}

void CPIdent::Assign(const CPValue& value) {
  // Without a slot, as for a local outside a running call, the value is dropped.
  if (CPValue* slot = GetValueAddress()) *slot = value;
}

void CPInput::Dump(int depth) const { DumpLine(depth, "Input Context member: " + member_ + "\n"); }

CPValue CPInput::Evaluate() {
  CPContext* context = CParser::GetCurrentInputContext();
  if (!context) {
    ScriptTrace("Attempt to read input member with no active parser or no associated input context.\n");
    return {};
  }
  return context->GetMember(member_);
}

void CPOutput::Dump(int depth) const { DumpLine(depth, "Output Context member: " + member_ + "\n"); }

CPValue CPOutput::Evaluate() {
  CPContext* context = CParser::GetCurrentOutputContext();
  if (!context) {
    ScriptTrace("Attempt to read output member with no active parser or no associated output context.\n");
    return {};
  }
  return context->GetMember(member_);
}

void CPOutput::Assign(const CPValue& value) {
  if (CPContext* context = CParser::GetCurrentOutputContext()) context->SetMember(member_, value);
  else ScriptTrace("Attempt to set output member with no active parser or no associated output context.\n");
}

CPValue* CPOutput::GetValueAddress() {
  // An absent member is created as NULL here, so a compound assignment to it starts from NULL.
  // With no output context the null address sends the assignment through GetValue and Assign, and
  // its result is still computed.
  if (CPContext* context = CParser::GetCurrentOutputContext()) return &context->GetMemberRef(member_);
  ScriptTrace("Attempt to set output member with no active parser or no associated output context.\n");
  return nullptr;
}

// ---------------------------------------------------------------------------
// Indexed targets

CPIndexedLVal::CPIndexedLVal(CPLValue* base, CPNode* index) : base_(base), index_(index) {
  base_->SetParent(this);
  index_->SetParent(this);
}

CPIndexedLVal::~CPIndexedLVal() {
  delete base_;
  delete index_;
}

void CPIndexedLVal::Dump(int depth) const {
  DumpLine(depth, "Indexed LVal: \n");
  DumpChild(base_, depth + 1);
  DumpChild(index_, depth + 1);
}

CPNode* CPIndexedLVal::Bind() {
  // BindChild casts the replacement back to CPLValue without a check. That holds because the
  // assignable node classes return themselves from Bind; one that folded into another kind of node
  // would break it.
  base_ = BindChild(base_, this);
  index_ = BindChild(index_, this);
  return this;
}

CPValue CPIndexedLVal::Evaluate() {
  // Evaluation recurses on the thread's own stack, so when that runs low the node reports a run
  // error and gives NULL instead of descending further.
  if (ScriptStackLow()) {
    if (CParser* p = CParser::GetCurrentParser()) p->AddRunError(kStackDepthError);
    return {};
  }
  // A plain read evaluates base and index afresh and leaves cachedIndex_ alone; the cached index
  // belongs to the assignment path.
  CPValue base = base_->Evaluate();
  CPValue index = index_->Evaluate();
  return CPValue::Binary(kOpSubscript, base, index);
}

void CPIndexedLVal::PrepareTarget() {
  // The base goes first, so indexes are taken from left to right: with i at 0, a[i++][i++] refers
  // to a[0][1]. The steps after this use the cached index and do not evaluate the index node
  // again.
  base_->PrepareTarget();
  cachedIndex_ = index_->Evaluate();
}

CPValue* CPIndexedLVal::GetValueAddress() {
  CPValue* base = base_->GetValueAddress();
  // A null base or a non-integer index gives no address, and that null travels up through the
  // outer levels.
  if (!base || !cachedIndex_.IsInt()) return nullptr;
  return base->GetElementRef(cachedIndex_.Int());
}

CPValue* CPIndexedLVal::RefreshValueAddress() {
  // Uses the base's refresh rather than its GetValueAddress, so an increment inside the base is
  // not applied a second time.
  CPValue* base = base_->RefreshValueAddress();
  if (!base || !cachedIndex_.IsInt()) return nullptr;
  return base->GetElementRef(cachedIndex_.Int());
}

CPValue CPIndexedLVal::GetValue() { return base_->GetValue().GetAt(cachedIndex_.AsInt()); }

void CPIndexedLVal::Assign(const CPValue& value) {
  if (!cachedIndex_.IsInt()) return;
  if (CPValue* base = base_->GetValueAddress()) {
    base->SetAtGrow(cachedIndex_.Int(), value);
    return;
  }
  // The base has no address: take its value, change the element in it and assign the whole back.
  // Nested targets repeat this level by level through the base's own Assign.
  CPValue base = base_->GetValue();
  base.SetAtGrow(cachedIndex_.Int(), value);
  base_->Assign(base);
}

const CPValue* CPIndexedLVal::PathValue(std::vector<const CPSharedList*>& out) {
  const CPValue* base;
  // Recursion reaches the innermost base first, so lists are pushed outermost first. For a[1][2]
  // the list of a is pushed, then the list in a[1], and the result is element 2. Other bases, such
  // as an increment, are refused because taking their address would run them again.
  if (auto* indexed = dynamic_cast<CPIndexedLVal*>(base_)) base = indexed->PathValue(out);
  else if (dynamic_cast<CPIdent*>(base_) || dynamic_cast<CPOutput*>(base_)) base = base_->GetValueAddress();
  else return nullptr;
  if (!base || !base->IsList()) return nullptr;
  CPSharedList* list = base->GetList();
  out.push_back(list);
  // The list is already in out at this point, so the containers found so far are kept even when
  // the element itself does not exist.
  if (!cachedIndex_.IsInt()) return nullptr;
  auto pos = list->Find(cachedIndex_.Int());
  return pos == list->items.end() ? nullptr : &*pos;
}

void CPIndexedLVal::CollectContainers(std::vector<const CPSharedList*>& out) {
  const CPValue* target = PathValue(out);
  // A list already stored at the target counts as a container too.
  if (target && target->IsList()) out.push_back(target->GetList());
}

// ---------------------------------------------------------------------------
// Lists, blocks, select

CPList::~CPList() {
  for (CPNode* child : children_) delete child;
}

// Takes ownership of node, which must not be null.
void CPList::Append(CPNode* node) {
  node->SetParent(this);
  children_.push_back(node);
}

void CPList::Dump(int depth) const {
  DumpLine(depth, "List :\n");
  for (CPNode* child : children_) DumpChild(child, depth + 1);
}

void CPList::BindChildren() {
  for (CPNode*& child : children_) child = BindChild(child, this);
}

CPNode* CPList::Bind() {
  BindChildren();
  return this;
}

void CPExpBlock::Dump(int depth) const {
  DumpLine(depth, "Expression Block\n");
  for (CPNode* child : children_) DumpChild(child, depth + 1);
}

CPNode* CPExpBlock::Bind() {
  // Children are bound first, so a nested block has already flattened itself and lifting one level
  // is enough: {a; {b; c}} becomes a, b, c.
  BindChildren();
  std::vector<CPNode*> flat;
  for (CPNode* child : children_) {
    if (auto* block = dynamic_cast<CPExpBlock*>(child)) {
      for (CPNode* inner : block->children_) {
        inner->SetParent(this);
        flat.push_back(inner);
      }
      // The statements now belong to this block; clearing the list keeps the nested block's
      // destructor from deleting them.
      block->children_.clear();
      delete block;
    } else {
      flat.push_back(child);
    }
  }
  children_ = std::move(flat);
  if (children_.size() == 1) {
    CPNode* only = children_.front();
    // A block of one statement is replaced by that statement. The list must be emptied before the
    // block is deleted, or the statement would go with it; BindChild then sets the new parent.
    children_.clear();
    only->SetParent(nullptr);
    delete this;
    return only;
  }
  return this;
}

CPValue CPExpBlock::Evaluate() {
  ScriptThreadState& ts = ScriptThread();
  CPValue value;
  for (CPNode* statement : children_) {
    CheckScriptMemory();
    value = statement->Evaluate();
    // The flag is left set so that enclosing blocks and loops stop as well; CPFunction::Call
    // clears it when the call ends. Without a return, the block's value is that of its last
    // statement.
    if (ts.returnFlag) return value;
    if (ts.currentParser && ts.currentParser->GetHaltFlag()) return {};
  }
  return value;
}

void CPSelect::Dump(int depth) const {
  DumpLine(depth, "Select: \n");
  for (std::size_t i = 0; i < children_.size(); ++i) {
    DumpLine(depth + 1, i % 2 == 0 ? "Boolean exp: \n" : "Target exp: \n");
    DumpChild(children_[i], depth + 2);
  }
}

CPValue CPSelect::Evaluate() {
  if (ScriptStackLow()) {
    if (CParser* p = CParser::GetCurrentParser()) p->AddRunError(kStackDepthError);
    return {};
  }
  // Children are pairs of condition and target. The first true condition decides, and later ones
  // are not evaluated; with no true condition the result is NULL.
  for (std::size_t i = 0; i + 1 < children_.size(); i += 2) {
    if (children_[i]->Evaluate().IsTrue()) return children_[i + 1]->Evaluate();
  }
  return {};
}

void CPListOperator::Dump(int depth) const {
  DumpLine(depth, "List Operator\n");
  for (CPNode* child : children_) DumpChild(child, depth + 1);
}

CPValue CPListOperator::Evaluate() {
  if (ScriptStackLow()) {
    if (CParser* p = CParser::GetCurrentParser()) p->AddRunError(kStackDepthError);
    return {};
  }
  CPValue list = CPValue::NewList();
  for (CPNode* child : children_) list.AddTail(child->Evaluate());
  return list;
}

CPNode* CPListOperator::Bind() {
  BindChildren();
  // One variable element keeps the node. If all are constant, or the list is empty, it becomes a
  // literal, so inner constant lists fold before outer ones.
  for (CPNode* child : children_)
    if (child->IsVariable()) return this;
  // The value must be computed before the node is deleted with its operands. The literal waits in
  // the parentless set until BindChild attaches it.
  auto* literal = new CPLiteral(Evaluate());
  delete this;
  return literal;
}

// ---------------------------------------------------------------------------
// Operators

CPUnaryOperator::CPUnaryOperator(std::int32_t code, CPNode* operand) : code_(code), operand_(operand) {
  operand_->SetParent(this);
}

CPUnaryOperator::~CPUnaryOperator() { delete operand_; }

void CPUnaryOperator::Dump(int depth) const {
  DumpLine(depth, std::string("Unary Operation ") + OperatorName(code_) + ":\n");
  DumpChild(operand_, depth + 1);
}

CPNode* CPUnaryOperator::Bind() {
  operand_ = BindChild(operand_, this);
  // RETURN is kept even over a constant: folding it would set the flag while binding and lose the
  // exit at run time. Other operators fold, so the negation of 5 becomes a single literal.
  if (code_ == kOpReturn || operand_->IsVariable()) return this;
  auto* literal = new CPLiteral(Evaluate());
  delete this;
  return literal;
}

CPValue CPUnaryOperator::Evaluate() {
  if (ScriptStackLow()) {
    if (CParser* p = CParser::GetCurrentParser()) p->AddRunError(kStackDepthError);
    return {};
  }
  CPValue operand = operand_->Evaluate();
  if (code_ == kOpReturn) {
    // Set after the operand is evaluated, because a function call inside the operand clears the
    // flag when it ends.
    ScriptThread().returnFlag = true;
    return operand;
  }
  return CPValue::Unary(code_, operand);
}

CPBinaryOperator::CPBinaryOperator(std::int32_t code, CPNode* left, CPNode* right)
    : code_(code), left_(left), right_(right) {
  left_->SetParent(this);
  right_->SetParent(this);
}

CPBinaryOperator::~CPBinaryOperator() {
  delete left_;
  delete right_;
}

void CPBinaryOperator::Dump(int depth) const {
  DumpLine(depth, std::string("Binary Operation ") + OperatorName(code_) + ":\n");
  DumpChild(left_, depth + 1);
  DumpChild(right_, depth + 1);
}

CPNode* CPBinaryOperator::Bind() {
  left_ = BindChild(left_, this);
  right_ = BindChild(right_, this);
  // Folds bottom-up: in 2 + 3 * 4 the product becomes the literal 12 first, and then the sum
  // becomes 14.
  if (left_->IsVariable() || right_->IsVariable()) return this;
  auto* literal = new CPLiteral(Evaluate());
  delete this;
  return literal;
}

CPValue CPBinaryOperator::Evaluate() {
  if (ScriptStackLow()) {
    if (CParser* p = CParser::GetCurrentParser()) p->AddRunError(kStackDepthError);
    return {};
  }
  // Both operands are evaluated, left before right, for && and || too, so side effects on the
  // right take place whatever the left gives.
  CPValue left = left_->Evaluate();
  CPValue right = right_->Evaluate();
  return CPValue::Binary(code_, left, right);
}

CPAssignmentOperator::CPAssignmentOperator(std::int32_t code, CPLValue* target, CPNode* value)
    : code_(code), target_(target), value_(value) {
  target_->SetParent(this);
  value_->SetParent(this);
}

CPAssignmentOperator::~CPAssignmentOperator() {
  delete target_;
  delete value_;
}

void CPAssignmentOperator::Dump(int depth) const {
  // A compound assignment holds the plain operator's code, so kOpAdd prints as "+=" while
  // kOpAssign prints as "=".
  DumpLine(depth, std::string("Assignment Operator: ") + (code_ == kOpAssign ? "=" : std::string(OperatorName(code_)) + "=") + "\n");
  DumpChild(target_, depth + 1);
  DumpChild(value_, depth + 1);
}

CPNode* CPAssignmentOperator::Bind() {
  target_ = BindChild(target_, this);
  value_ = BindChild(value_, this);
  return this;
}

CPValue CPAssignmentOperator::Evaluate() {
  if (ScriptStackLow()) {
    if (CParser* p = CParser::GetCurrentParser()) p->AddRunError(kStackDepthError);
    return {};
  }
  // The target's indexes are fixed before the value runs: with i at 0, a[i] = ++i stores 1 in
  // a[0].
  target_->PrepareTarget();
  CPValue* stored = target_->GetValueAddress();
  CPValue value = value_->Evaluate();
  // The value may have moved the target's storage (it may change the same
  // list): take it again, without repeating side effects.
  if (stored) stored = target_->RefreshValueAddress();
  if (value.IsList()) {
    // A list stored in place into an element must not reach the lists
    // that hold that element: a list would come to contain itself.
    if (auto* indexed = dynamic_cast<CPIndexedLVal*>(target_)) {
      std::vector<const CPSharedList*> containers;
      // In a[0] = a the value shares the list that is about to receive it. The path yields that
      // list, and the value is detached from it before being stored.
      indexed->CollectContainers(containers);
      if (!containers.empty()) value = CPValue::DetachFrom(value, containers);
    }
  }
  if (stored) {
    if (code_ == kOpAssign) *stored = value;
    else stored->CompoundAssign(code_, value);
    return *stored;
  }
  // Without storage to write to, the new value is computed from the target's current one and
  // handed to Assign.
  CPValue computed = code_ == kOpAssign ? value : CPValue::Binary(code_, target_->GetValue(), value);
  target_->Assign(computed);
  return computed;
}

CPUnaryAssignment::CPUnaryAssignment(std::int32_t code, CPLValue* target) : code_(code), target_(target) {
  target_->SetParent(this);
}

CPUnaryAssignment::~CPUnaryAssignment() { delete target_; }

void CPUnaryAssignment::Dump(int depth) const {
  DumpLine(depth, std::string("Unary Assignment Operator: ") + OperatorName(code_) + "\n");
  DumpChild(target_, depth + 1);
}

CPNode* CPUnaryAssignment::Bind() {
  target_ = BindChild(target_, this);
  return this;
}

CPValue CPUnaryAssignment::Evaluate() {
  target_->PrepareTarget();
  return Apply();
}

// Adds or subtracts 1 in place when the target has an address, otherwise by reading, changing and
// assigning back. With x at 5, x++ stores 6 and gives 5, while ++x stores and gives 6.
CPValue CPUnaryAssignment::Apply() {
  const std::int32_t op = (code_ == kOpPreInc || code_ == kOpPostInc) ? kOpAdd : kOpSub;
  const bool post = code_ == kOpPostInc || code_ == kOpPostDec;
  const CPValue one(1);
  if (CPValue* stored = target_->GetValueAddress()) {
    CPValue old = post ? *stored : CPValue();
    stored->CompoundAssign(op, one);
    return post ? old : *stored;
  }
  CPValue old = target_->GetValue();
  CPValue changed = old;
  changed.CompoundAssign(op, one);
  target_->Assign(changed);
  return post ? old : changed;
}

// Each step of a chain of increments evaluates its target once: taking
// the target's address or value again would repeat the target's own
// increments, and double the work at each step of the chain. The caller
// has prepared the target (an element's index is taken once).
CPValue* CPUnaryAssignment::GetValueAddress() {
  // The step is made first and the address taken afterwards, so the caller works on the changed
  // value: with x at 5, (++x) += 2 makes 6 and then 8. If there is no address, the result is kept
  // for GetValue.
  CPValue result = Apply();
  CPValue* address = target_->RefreshValueAddress();
  hasResult_ = address == nullptr;
  if (hasResult_) result_ = std::move(result);
  return address;
}

CPValue CPUnaryAssignment::GetValue() {
  if (!hasResult_) return Evaluate();
  // The kept result serves one call; clearing the flag stops a later GetValue from returning a
  // value that has been moved away.
  hasResult_ = false;
  return std::move(result_);
}

// ---------------------------------------------------------------------------
// Calls and loops

CPFuncCall::CPFuncCall(std::string name, CPNode* arguments) : name_(std::move(name)), arguments_(arguments) {
  arguments_->SetParent(this);
}

CPFuncCall::~CPFuncCall() { delete arguments_; }

void CPFuncCall::Dump(int depth) const {
  DumpLine(depth, "Call to '" + name_ + "' Arg:\n");
  DumpChild(arguments_, depth + 1);
}

CPNode* CPFuncCall::Bind() {
  arguments_ = BindChild(arguments_, this);
  ScriptThreadState& ts = ScriptThread();
  if (ts.currentParser) {
    bound_ = true;
    // The pointer is looked up once and is not owned; the destructor deletes the arguments alone.
    // An unknown name adds a message here, and the call later gives NULL.
    function_ = ts.currentParser->FindFunction(name_);
    if (!function_) {
      const std::string in = ts.currentFunction ? ts.currentFunction->Name() : std::string();
      ts.currentParser->AddMessage("Reference to undefined function: \"" + name_ + "\" found in function \"" + in + "\".\n");
    }
  }
  return this;
}

CPValue CPFuncCall::Evaluate() {
  // Arguments are evaluated before the call is entered, so names in them refer to the caller's
  // locals.
  CPValue arguments = arguments_->Evaluate();
  if (bound_) return function_ ? function_->Call(arguments) : CPValue();
  CParser* parser = CParser::GetCurrentParser();
  if (!parser) return {};
  CPValue result;
  parser->CallFunction(result, name_, arguments);
  return result;
}

CPWhile::CPWhile(CPNode* condition, CPNode* body) : condition_(condition), body_(body) {
  condition_->SetParent(this);
  body_->SetParent(this);
}

CPWhile::~CPWhile() {
  delete condition_;
  delete body_;
}

void CPWhile::Dump(int depth) const {
  DumpLine(depth, "While loop expression:\n");
  DumpChild(condition_, depth + 1);
  DumpLine(depth, "While loop target:\n");
  DumpChild(body_, depth + 1);
}

CPNode* CPWhile::Bind() {
  condition_ = BindChild(condition_, this);
  body_ = BindChild(body_, this);
  return this;
}

CPValue CPWhile::Evaluate() {
  ScriptThreadState& ts = ScriptThread();
  CParser* parser = ts.currentParser;
  const std::uint32_t limit = parser ? parser->GetLoopLimit() : 40000;
  // A loop that does not run gives NULL; otherwise its value is that of the last pass.
  if (!condition_->Evaluate().IsTrue()) return {};
  std::uint32_t passes = 0;
  for (;;) {
    CheckScriptMemory();
    CPValue value = body_->Evaluate();
    if (ts.returnFlag) return value;
    if (parser && parser->GetHaltFlag()) return {};
    // Counted after the body and before the condition is tested again. With a limit of 3 the body
    // runs three times, and the third pass ends the loop with the error and NULL.
    if (++passes == limit) {
      if (parser) parser->AddRunError("Maximum iterations exceeded (check for non-terminating loop)\n");
      return {};
    }
    if (!condition_->Evaluate().IsTrue()) return value;
  }
}

// ---------------------------------------------------------------------------
// Functions

CPFunction::CPFunction(std::string name, CPList* parameters, CPNode* body)
    : name_(std::move(name)), parameters_(parameters), body_(body) {
  // Both parts may be null; the function owns those it is given.
  if (parameters_) parameters_->SetParent(this);
  if (body_) body_->SetParent(this);
}

// Built-ins are static objects, so they stay out of the parentless set; DeleteParentlessNodes
// would otherwise delete them.
CPFunction::CPFunction(std::string name, Builtin) : CPNode(Untracked{}), name_(std::move(name)) {}

CPFunction::~CPFunction() {
  delete parameters_;
  delete body_;
}

void CPFunction::Dump(int depth) const {
  DumpLine(depth, "Function: '" + name_ + "' : Parameter names:\n");
  DumpChild(parameters_, depth + 1);
  DumpLine(depth, "Statement block:\n");
  DumpChild(body_, depth + 1);
}

CPNode* CPFunction::Bind() {
  ScriptThreadState& ts = ScriptThread();
  CPFunction* previous = ts.currentFunction;
  // Identifiers below take their indexes from the current function, so it is set while the subtree
  // is bound and put back afterwards.
  ts.currentFunction = this;
  bound_ = true;
  // Parameters come before the body and so get the lowest indexes: in f(a, b), a is 0 and b is 1,
  // unless a global has the name.
  parameters_ = BindChild(parameters_, this);
  body_ = BindChild(body_, this);
  ts.currentFunction = previous;
  return this;
}

std::int32_t CPFunction::LocalIndex(const std::string& name) {
  // emplace leaves an existing entry alone, so a repeated name keeps its index. The final count
  // sizes the frame of a call.
  auto [it, added] = locals_.emplace(name, localCount_);
  if (added) ++localCount_;
  return it->second;
}

CPValue* CPFunction::FindLocal(const std::string& name) {
  if (bound_) {
    auto it = locals_.find(name);
    if (it == locals_.end() || !frame_ || static_cast<std::size_t>(it->second) >= frame_->size()) return nullptr;
    return &(*frame_)[static_cast<std::size_t>(it->second)];
  }
  if (!byName_) return nullptr;
  auto it = byName_->find(name);
  return it == byName_->end() ? nullptr : &it->second;
}

CPValue CPFunction::Call(const CPValue& arguments) {
  // What the callers hold counts towards what the script holds: a call is
  // refused past the script's budget, whatever the depth.
  CheckScriptMemory();
  ScriptThreadState& ts = ScriptThread();
  CParser* parser = ts.currentParser;
  const std::uint32_t limit = parser ? parser->GetCallDepthLimit() : 1000;
  const std::uint32_t depth = ts.callDepth++;
  // depth counts the calls already active. With a limit of 2, depths 0, 1 and 2 run and the fourth
  // nested call is refused; the count is put back by hand because the guard below does not exist
  // yet.
  if (depth > limit || ScriptStackLow()) {
    if (parser) parser->AddRunError(kStackDepthError);
    ts.callDepth = depth;
    return {};
  }
  // Restores the caller's function, frame and depth however the call ends
  // (an exception from an allocation included).
  struct Restore {
    ScriptThreadState& ts;
    CPFunction* self;
    CPFunction* function;
    std::vector<CPValue>* frame;
    std::unordered_map<std::string, CPValue>* byName;
    std::uint32_t depth;
    ~Restore() {
      ts.returnFlag = false;
      ts.currentFunction = function;
      self->frame_ = frame;
      self->byName_ = byName;
      ts.callDepth = depth;
    }
  } restore{ts, this, ts.currentFunction, frame_, byName_, depth};
  ts.currentFunction = this;
  std::vector<CPValue> frame;
  std::unordered_map<std::string, CPValue> byName;
  if (bound_) {
    // Locals start as NULL. The frame is sized once and not resized during the call, so addresses
    // of locals stay good.
    frame.resize(static_cast<std::size_t>(localCount_));
    frame_ = &frame;
  } else {
    byName_ = &byName;
  }
  if (parameters_ && arguments.IsList()) {
    CPValue::Walk walk = arguments.GetHeadPosition();
    // Runs after the new frame is in place, as Assign writes into it. Parameters are filled in
    // order: three parameters with two arguments leave the third unset, and surplus arguments are
    // ignored.
    for (CPNode* parameter : parameters_->Children()) {
      if (!walk.valid) break;
      CPValue argument = arguments.GetNext(walk);
      if (auto* lvalue = dynamic_cast<CPLValue*>(parameter)) lvalue->Assign(argument);
    }
  }
  ts.returnFlag = false;
  // The result is formed before the guard clears the return flag, so a return in this body ends
  // this call and not the caller's block.
  return body_ ? body_->Evaluate() : CPValue();
}

// The parse tree of a decoding script: the node classes, their binding
// (names to global slots and local indexes, constant folding) and their
// evaluation. Trees are built and bound under the global parse lock and
// evaluated by one thread at a time under their interpreter's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "decoding/CPValue.h"

class CParser;
class CPFunction;

class CPNode {
 public:
  CPNode();  // parentless: joins this thread's set of parentless nodes
  CPNode(const CPNode&) = delete;
  CPNode& operator=(const CPNode&) = delete;
  virtual ~CPNode();

  CPNode* GetParent() const { return parent_; }
  // Giving a node a parent (or none) takes it out of the parentless set.
  void SetParent(CPNode* parent);

  // Writes the node's trace text (indented by depth) to the trace sink.
  virtual void Dump(int depth) const;
  virtual CPValue Evaluate() = 0;
  // Binds the subtree; returns the node that takes this node's place (this,
  // or a replacement, in which case this node has been deleted).
  virtual CPNode* Bind() { return this; }
  virtual bool IsVariable() const { return true; }

  // Deletes every node left in this thread's parentless set.
  static void DeleteParentlessNodes();

 protected:
  struct Untracked {};
  explicit CPNode(Untracked) : tracked_(false) {}
  static void DumpLine(int depth, const std::string& text);

 private:
  void Unlink();
  CPNode* parent_ = nullptr;
  CPNode* prevFree_ = nullptr;
  CPNode* nextFree_ = nullptr;
  CPNode** freeHead_ = nullptr;  // the set this node is in, when parentless
  std::uint32_t height_ = 1;     // levels of the subtree below and with this node
  bool tracked_ = true;
};

// Binds child and takes over its replacement.
template <class T>
T* BindChild(T* child, CPNode* parent) {
  if (!child) return nullptr;
  CPNode* bound = child->Bind();
  bound->SetParent(parent);
  return static_cast<T*>(bound);
}

class CPLValue : public CPNode {
 public:
  virtual void Assign(const CPValue& value) = 0;
  virtual CPValue* GetValueAddress() { return nullptr; }
  virtual void PrepareTarget() {}
  virtual CPValue GetValue() { return Evaluate(); }
  // The stored value again, without the side effects that taking it first
  // had (an increment): storage may have moved meanwhile.
  virtual CPValue* RefreshValueAddress() { return GetValueAddress(); }
};

class CPLiteral : public CPNode {
 public:
  explicit CPLiteral(CPValue value) : value_(std::move(value)) {}
  void Dump(int depth) const override;
  CPValue Evaluate() override { return value_; }
  bool IsVariable() const override { return false; }
  const CPValue& Value() const { return value_; }

 private:
  CPValue value_;
};

class CPIdent : public CPLValue {
 public:
  explicit CPIdent(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  void Dump(int depth) const override;
  CPValue Evaluate() override;
  CPNode* Bind() override;
  void Assign(const CPValue& value) override;
  CPValue* GetValueAddress() override;

 private:
  std::string name_;
  bool bound_ = false;
  CPValue* global_ = nullptr;
  std::int32_t local_ = -1;
};

class CPInput : public CPNode {
 public:
  explicit CPInput(std::string member) : member_(std::move(member)) {}
  void Dump(int depth) const override;
  CPValue Evaluate() override;

 private:
  std::string member_;
};

class CPOutput : public CPLValue {
 public:
  explicit CPOutput(std::string member) : member_(std::move(member)) {}
  void Dump(int depth) const override;
  CPValue Evaluate() override;
  void Assign(const CPValue& value) override;
  CPValue* GetValueAddress() override;

 private:
  std::string member_;
};

class CPIndexedLVal : public CPLValue {
 public:
  CPIndexedLVal(CPLValue* base, CPNode* index);
  ~CPIndexedLVal() override;
  void Dump(int depth) const override;
  CPValue Evaluate() override;
  CPNode* Bind() override;
  void Assign(const CPValue& value) override;
  CPValue* GetValueAddress() override;
  void PrepareTarget() override;
  CPValue GetValue() override;
  CPValue* RefreshValueAddress() override;
  // The lists that hold the target element, outermost first (after
  // PrepareTarget): a value stored there in place must reach none of them.
  void CollectContainers(std::vector<const CPSharedList*>& out);

 private:
  const CPValue* PathValue(std::vector<const CPSharedList*>& out);
  CPLValue* base_;
  CPNode* index_;
  CPValue cachedIndex_;
};

class CPList : public CPNode {
 public:
  CPList() = default;
  ~CPList() override;
  void Append(CPNode* node);
  void Dump(int depth) const override;
  CPValue Evaluate() override { return {}; }
  CPNode* Bind() override;
  std::vector<CPNode*>& Children() { return children_; }

 protected:
  void BindChildren();
  std::vector<CPNode*> children_;
};

class CPExpBlock : public CPList {
 public:
  void Dump(int depth) const override;
  CPValue Evaluate() override;
  CPNode* Bind() override;
};

class CPSelect : public CPList {
 public:
  void Dump(int depth) const override;
  CPValue Evaluate() override;
};

class CPListOperator : public CPList {
 public:
  void Dump(int depth) const override;
  CPValue Evaluate() override;
  CPNode* Bind() override;
};

class CPUnaryOperator : public CPNode {
 public:
  CPUnaryOperator(std::int32_t code, CPNode* operand);
  ~CPUnaryOperator() override;
  void Dump(int depth) const override;
  CPValue Evaluate() override;
  CPNode* Bind() override;

 private:
  std::int32_t code_;
  CPNode* operand_;
};

class CPBinaryOperator : public CPNode {
 public:
  CPBinaryOperator(std::int32_t code, CPNode* left, CPNode* right);
  ~CPBinaryOperator() override;
  void Dump(int depth) const override;
  CPValue Evaluate() override;
  CPNode* Bind() override;

 private:
  std::int32_t code_;
  CPNode* left_;
  CPNode* right_;
};

class CPAssignmentOperator : public CPNode {
 public:
  CPAssignmentOperator(std::int32_t code, CPLValue* target, CPNode* value);
  ~CPAssignmentOperator() override;
  void Dump(int depth) const override;
  CPValue Evaluate() override;
  CPNode* Bind() override;

 private:
  std::int32_t code_;
  CPLValue* target_;
  CPNode* value_;
};

class CPUnaryAssignment : public CPLValue {
 public:
  CPUnaryAssignment(std::int32_t code, CPLValue* target);
  ~CPUnaryAssignment() override;
  void Dump(int depth) const override;
  CPValue Evaluate() override;
  CPNode* Bind() override;
  void Assign(const CPValue& value) override { target_->Assign(value); }
  CPValue* GetValueAddress() override;
  void PrepareTarget() override {
    hasResult_ = false;
    target_->PrepareTarget();
  }
  CPValue GetValue() override;
  CPValue* RefreshValueAddress() override { return target_->RefreshValueAddress(); }

 private:
  std::int32_t code_;
  CPLValue* target_;
  // The value of the evaluation that GetValueAddress made and found no
  // address for: the caller's GetValue takes it rather than evaluating
  // (and incrementing) again.
  CPValue result_;
  bool hasResult_ = false;
  // The step on a target already prepared.
  CPValue Apply();
};

class CPFuncCall : public CPNode {
 public:
  CPFuncCall(std::string name, CPNode* arguments);
  ~CPFuncCall() override;
  void Dump(int depth) const override;
  CPValue Evaluate() override;
  CPNode* Bind() override;

 private:
  std::string name_;
  CPNode* arguments_;
  bool bound_ = false;
  CPFunction* function_ = nullptr;
};

class CPWhile : public CPNode {
 public:
  CPWhile(CPNode* condition, CPNode* body);
  ~CPWhile() override;
  void Dump(int depth) const override;
  CPValue Evaluate() override;
  CPNode* Bind() override;

 private:
  CPNode* condition_;
  CPNode* body_;
};

// A callable function: a script function (parameters and body) or, in a
// derived class, a built-in.
class CPFunction : public CPNode {
 public:
  CPFunction(std::string name, CPList* parameters, CPNode* body);
  ~CPFunction() override;
  const std::string& Name() const { return name_; }
  void Dump(int depth) const override;
  // A function evaluated as a node is called with no arguments.
  CPValue Evaluate() override { return Call(CPValue()); }
  CPNode* Bind() override;
  // Calls the function with a list value of arguments (NULL: none).
  virtual CPValue Call(const CPValue& arguments);

  // Locals: the index of a name (new names get the next index).
  std::int32_t LocalIndex(const std::string& name);
  // The local of that name in the running call, or null.
  CPValue* FindLocal(const std::string& name);
  bool IsBound() const { return bound_; }
  std::vector<CPValue>* Frame() { return frame_; }
  std::unordered_map<std::string, CPValue>* ByNameFrame() { return byName_; }

 protected:
  struct Builtin {};
  CPFunction(std::string name, Builtin);

 private:
  std::string name_;
  CPList* parameters_ = nullptr;
  CPNode* body_ = nullptr;
  std::unordered_map<std::string, std::int32_t> locals_;
  std::int32_t localCount_ = 0;
  std::vector<CPValue>* frame_ = nullptr;
  std::unordered_map<std::string, CPValue>* byName_ = nullptr;
  bool bound_ = false;
};

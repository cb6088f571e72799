// The class library's component: a named object that an owner frees with itself, with the
// state flags that say whether it is being read from a form resource or edited in a designer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"

enum TComponentStateFlag : uint8_t {
  csLoading = 0,
  csReading = 1,
  csWriting = 2,
  csDestroying = 3,
  csDesigning = 4,
};

class TComponent : public TObject {
public:
  // With an owner, the owner frees the component when it is freed itself (unless the
  // component was freed first, which takes it off the owner's list).
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* GetOwner() const { return owner_; }
  const std::string& GetName() const { return name_; }
  void SetName(const std::string& value) { name_ = value; }
  intptr_t GetTag() const { return tag_; }
  void SetTag(intptr_t value) { tag_ = value; }

  bool HasState(TComponentStateFlag flag) const { return (state_ & (1u << flag)) != 0; }
  int32_t GetComponentCount() const { return static_cast<int32_t>(components_.size()); }
  TComponent* GetComponent(int32_t index) const {
    return components_.at(static_cast<size_t>(index));
  }

  // Marks the component (and those it owns) as edited in a designer: nothing is opened then.
  void SetDesigning(bool value);
  // Reading from a form resource: BeginLoading sets csLoading; EndLoading clears it and calls
  // Loaded, as the resource reader does once every stored property has been applied.
  void BeginLoading();
  void EndLoading();

protected:
  // Called after the component's stored properties have been read.
  virtual void Loaded();

private:
  void SetState(TComponentStateFlag flag, bool on);
  void Remove(TComponent* component);

  TComponent* owner_;
  std::string name_;
  intptr_t tag_ = 0;
  uint32_t state_ = 0;
  std::vector<TComponent*> components_;  // owned, freed last first
};

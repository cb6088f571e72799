/*
 * Keeps a tree of ownership: a component joins its owner's list when constructed and leaves it
 * when destroyed, and an owner deletes whatever is still listed. State flags are single bits of
 * one word; SetDesigning passes its flag down the tree, while the loading flag stays with one
 * component.
 */
#include "platform/component.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  SetState(csDestroying, true);
  while (!components_.empty()) {
    TComponent* last = components_.back();
    components_.pop_back();
    // With the owner cleared, the child's destructor skips Remove on the list being emptied here.
    last->owner_ = nullptr;
    delete last;
  }
  if (owner_ != nullptr) owner_->Remove(this);
}

void TComponent::SetDesigning(bool value) {
  SetState(csDesigning, value);
  for (TComponent* c : components_) c->SetDesigning(value);
}

void TComponent::BeginLoading() { SetState(csLoading, true); }

void TComponent::EndLoading() {
  SetState(csLoading, false);
  Loaded();
}

void TComponent::Loaded() {}

void TComponent::SetState(TComponentStateFlag flag, bool on) {
  if (on)
    state_ |= 1u << flag;
  else
    state_ &= ~(1u << flag);
}

void TComponent::Remove(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component),
                    components_.end());
}

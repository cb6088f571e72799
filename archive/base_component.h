// The root of the archive components: a class-library component with a version.
#pragma once

#include <string>

#include "platform/component.h"

class TAbBaseComponent : public TComponent {
public:
  explicit TAbBaseComponent(TComponent* AOwner) : TComponent(AOwner) {}

  // Always "2.01"; the setter takes any value and keeps none (the property is not stored).
  std::string GetVersion() const { return "2.01"; }
  void SetVersion(const std::string& /*Value*/) {}
};

// One AddIn object made the way the class object makes it, held through its
// IInitDone, with the object itself at hand for the internal operations.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/addin.h"

namespace tavrel::host::testing {

class Component {
 public:
  Component() : object_(new AddIn(nullptr, &locks)) {
    object_->NonDelegatingUnknown()->QueryInterface(IID_IInitDone,
                                                    reinterpret_cast<void**>(&initDone_));
  }
  ~Component() {
    if (initDone_) initDone_->Release();
  }
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  IInitDone* operator->() { return initDone_; }
  IInitDone* initDone() { return initDone_; }
  AddIn& object() { return *object_; }
  // Drops the test's reference; the object is gone afterwards.
  void Release() {
    initDone_->Release();
    initDone_ = nullptr;
  }

  std::atomic<std::int32_t> locks{0};

 private:
  AddIn* object_;
  IInitDone* initDone_ = nullptr;
};

}  // namespace tavrel::host::testing

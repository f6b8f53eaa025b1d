// The class object that makes AddIn objects, plain or aggregated. Its first
// reference belongs to the module's class table; every reference beyond it
// holds the module lock count up, so a client's hold blocks unloading.
#pragma once

#include <atomic>

#include "platform/com.h"

namespace tavrel::server {

class ClassFactory final : public IClassFactory {
 public:
  // Starts with the class table's reference.
  ClassFactory() = default;
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  ~ClassFactory() = default;
  std::atomic<ULONG> refCount_{1};
};

}  // namespace tavrel::server

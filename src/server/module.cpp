// Module state. The class object is installed with one atomic exchange, so
// concurrent first calls agree on a single object without a lock: a loser
// discards its own candidate.
#include "server/module.h"

#include <new>

#include "server/class_factory.h"

namespace tavrel::server {

namespace {
std::atomic<std::int32_t> moduleLocks{0};
std::atomic<ClassFactory*> classObject{nullptr};
}  // namespace

std::atomic<std::int32_t>& ModuleLocks() { return moduleLocks; }

IClassFactory* CachedClassObject() {
  ClassFactory* current = classObject.load();
  if (current) return current;
  ClassFactory* made = new (std::nothrow) ClassFactory();
  if (!made) return nullptr;
  if (classObject.compare_exchange_strong(current, made)) return made;
  made->Release();  // another caller won; current now holds its object
  return current;
}

void ReleaseClassObject() {
  if (ClassFactory* held = classObject.exchange(nullptr)) held->Release();
}

namespace {
// Module end: static destructors run when the library is unloaded (and at
// process exit), on Windows as on Linux.
struct ModuleEnd {
  ~ModuleEnd() { ReleaseClassObject(); }
} moduleEnd;
}  // namespace

}  // namespace tavrel::server

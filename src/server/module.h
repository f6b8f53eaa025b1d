// The COM server's module state: the lock count that decides when the
// library may be unloaded, and the one class object, made on first request.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com.h"

namespace tavrel::server {

// {04024C31-0E7B-11D1-A486-004095E1DAEA}
inline constexpr CLSID CLSID_AddIn = {
    0x04024C31, 0x0E7B, 0x11D1, {0xA4, 0x86, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};

// Live AddIn objects, outside references to the class object and
// LockServer locks. Changed only atomically.
std::atomic<std::int32_t>& ModuleLocks();

// The class object, created on the first call and kept until module end;
// null only when memory runs out. No reference is added for the caller.
IClassFactory* CachedClassObject();
// Module end: drops the cached class object.
void ReleaseClassObject();

}  // namespace tavrel::server

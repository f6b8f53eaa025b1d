// What the statically linked runtime would leave behind when the DLL is
// unloaded. The unwinder of the win32 thread model guards its table of
// registered code with a mutex that it makes on first use and never
// destroys. That first use is the registration of the module's own code as
// it is loaded, so each load would cost a kernel handle, which a host that
// loads and frees the component for each task runs out of in time.
// AddIn.dll's link wraps the registration and the deregistration
// (-Wl,--wrap). Both run under the system's loader lock, when no other
// thread can run the module's code, so the runtime's thread support is
// switched off around them and the unwinder takes no mutex. The mutex is
// made only when an exception is first thrown (the runtime's thread
// support is on again by then); in a load where that happened, its one
// semaphore stays. Only AddIn.dll links this file.
extern "C" {

// The runtime's switch for its thread support: 0 makes its mutexes no-ops.
extern int _CRT_MT;

void __real___register_frame_info(const void* begin, void* object);
void* __real___deregister_frame_info(const void* begin);

void __wrap___register_frame_info(const void* begin, void* object) {
  const int threads = _CRT_MT;
  _CRT_MT = 0;
  __real___register_frame_info(begin, object);
  _CRT_MT = threads;
}

void* __wrap___deregister_frame_info(const void* begin) {
  const int threads = _CRT_MT;
  _CRT_MT = 0;
  void* object = __real___deregister_frame_info(begin);
  _CRT_MT = threads;
  return object;
}

}  // extern "C"

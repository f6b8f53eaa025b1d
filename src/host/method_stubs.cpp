// Placeholder method bodies: each reports that it is not written yet and
// fails. A body moves into its own file when it is written; delete its stub
// here at the same time.
#include "host/addin.h"

namespace tavrel::host {

namespace {
}  // namespace

int AddIn::MethodMessageHaveAttach(VARIANT*, SAFEARRAY**) {
  ReportError("not implemented");
  return 0;
}
int AddIn::MethodSelectMessages(VARIANT*, SAFEARRAY**) {
  ReportError("not implemented");
  return 0;
}
int AddIn::MethodGetMessage(VARIANT*, SAFEARRAY**) {
  ReportError("not implemented");
  return 0;
}
int AddIn::MethodGetAttachment(VARIANT*, SAFEARRAY**) {
  ReportError("not implemented");
  return 0;
}
int AddIn::MethodCreateMessage(VARIANT*, SAFEARRAY**) {
  ReportError("not implemented");
  return 0;
}
int AddIn::MethodAddAttachment(VARIANT*, SAFEARRAY**) {
  ReportError("not implemented");
  return 0;
}
int AddIn::MethodSend(VARIANT*, SAFEARRAY**) {
  ReportError("not implemented");
  return 0;
}
int AddIn::MethodDelete(VARIANT*, SAFEARRAY**) {
  ReportError("not implemented");
  return 0;
}

}  // namespace tavrel::host

// Placeholder method bodies: each reports that it is not written yet and
// fails. A body moves into its own file when it is written; delete its stub
// here at the same time.
#include "host/addin.h"

namespace tavrel::host {

namespace {
}  // namespace


}  // namespace tavrel::host

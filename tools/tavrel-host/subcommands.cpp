// The subcommand table: one line per subcommand.
#include "tavrel-host/subcommands.h"

namespace tavrel::tools {

const Subcommand kSubcommands[] = {
    {"info", "info                 the extension name, version and every member", RunInfo},
    {nullptr, nullptr, nullptr},
};

}  // namespace tavrel::tools

// The subcommand table: one line per subcommand.
#include "tavrel-host/subcommands.h"

namespace tavrel::tools {

const Subcommand kSubcommands[] = {
    {"info", "info                 the extension name, version and every member", RunInfo},
    {"run", "run SCRIPT|-         a host script, one statement a line", RunScriptFile},
    {"receive", "receive --server HOST[:PORT] --user U [--password-file F] [--save DIR] [--delete]", RunReceive},
    {"send", "send --server HOST[:PORT] --from LINE --to LINE... [--cc LINE]... [--bcc LINE]... [--reply-to LINE] [--subject S] [--text S | --text-file F] [--html-file F] [--attach PATH]... [--charset N] [--encoding N] [--count N]", RunSend},
    {nullptr, nullptr, nullptr},
};

}  // namespace tavrel::tools

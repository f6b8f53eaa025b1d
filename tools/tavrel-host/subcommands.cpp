// The subcommand table: one line per subcommand, with its help.
#include "tavrel-host/subcommands.h"

namespace tavrel::tools {

// Holds the tool's help texts and the table that ties each subcommand's name to its summary, help,
// check and run functions. The per-command texts sit in an unnamed namespace and leave this unit
// only through kSubcommands, while this global text is exported by name. Both exported constants
// get external linkage from the extern declarations in the header, so that include has to stay.
// Nothing here runs: the texts are promises about exit codes, defaults and the order of work that
// the functions in the table have to keep, so a change there needs its change here.
const char* const kGlobalHelp = R"(
Global options (before the subcommand):
  --component PATH   the component to load (default: AddIn.dll or libAddIn.so beside the tool)
  --no-register      Windows: use the registration already on the machine. Without it the tool
                     runs DllRegisterServer of the DLL it loads, which moves the machine's
                     registration of AddIn.Tavrel to that file.

Exit status (sysexits):
  0 success; 1 a member failed (its report is on stderr); 64 bad command line;
  65 an address or script the component refuses, or a text with a character windows-1251
  lacks; 66 an input file (text, HTML, attachment, script, password, ca=) cannot be read;
  68 the server's name does not resolve; 69 no connection, the server refuses, or no component;
  70 internal error; 73 a saved file or folder cannot be created (the message stays on the
  server); 75 a temporary failure (network, 4xx reply); 77 login refused, or a password
  file others can read.
)";

namespace {

// The text starts right after the opening parenthesis, so "usage:" is the first thing printed;
// kGlobalHelp opens with a line break instead and so prints an empty line first. The break before
// the closing parenthesis ends the last line, so a printer needs to add none.
constexpr const char* kInfoHelp = R"(usage: tavrel-host info
The extension name, the version, and every property and method with both names, its
number, parameters, defaults and whether it returns a value, as the component reports them.
)";

// A raw literal matters here: in an ordinary one the path "C:\temp\a.txt" would turn \t into a tab
// and \a into a bell, and each quote would need a backslash. The Cyrillic names go out with the
// bytes the compiler gives them, so the source has to be compiled as UTF-8 for a terminal set to
// UTF-8 to show them. The check that the table runs before loading the component is what lets a
// malformed line stop the script before its first statement.
constexpr const char* kRunHelp = R"(usage: tavrel-host run [--keep-going | --check] SCRIPT|-
Runs a host script, one statement a line, from a file or standard input (-):
  Name(arg, ...)     a method call; a bare name as an argument is an out-parameter
  Name = value       a property write
  Name               a property read
Values are integers or strings written as the host writes them: "C:\temp\a.txt" is what
it says, "" inside a string is one quote, and + joins strings, also with Chars.LF,
Chars.CR, Chars.Tab (Символы.ПС, Символы.ВК, Символы.Таб). // starts a comment.
Every line is read before anything runs: a line that is not a statement runs nothing.
The script is UTF-8 (a byte-order mark is allowed), UTF-16 with its mark, else windows-1251;
a string with a character windows-1251 lacks runs nothing either (exit status 65).
The script stops at its first failing statement (an unknown name, a failed call) with
exit status 1, unless --keep-going is given. --check reads the script without running
it and lists its malformed lines (exit 65 when there are any).
)";

constexpr const char* kSendHelp = R"(usage: tavrel-host send --server SERVER --from LINE --to LINE [options]
  --server SERVER      host[:port] (port 25), or scheme://host[:port][?options] with the schemes
                       smtp, smtps (465), smtp+starttls (587); options auth=plain|login|xoauth2, ca=PATH,
                       oauth=google|microsoft|yandex|mailru|https://URL with client_id=, client_secret=,
                       scope= (the password is then a refresh token)
  --from LINE          the sender: "Name <mailbox>" or a bare mailbox
  --to LINE            a recipient; repeat it for several
  --cc LINE, --bcc LINE, --reply-to LINE   copies, blind copies, the reply address (repeatable)
  --subject S          the subject
  --text S | --text-file F|-   the text, given, from a file, or from standard input
  --html-file F        an HTML body beside the text
  --attach PATH[=NAME] a file to attach, shown to the recipient as NAME when given (repeatable)
  --inline PATH=CID    an image the HTML shows as <img src="cid:CID"> (repeatable)
  --header "Name: value"   a header field of your own (repeatable)
  --priority P         high, normal (default) or low
  --receipt-to LINE    ask for a read receipt to this address
  --in-reply-to ID     the Message-ID of the message answered
  --partial            send to the recipients the server accepts when it refuses some
  --notify LIST        delivery notifications: success, failure, delay, separated by commas
  --charset C          0 windows-1251 (default), 1 koi8-r, 2 iso-8859-5, 3 cp866, 4 macintosh,
                       5 utf-7, 6 utf-8, 7 ucs-2 (by number or name)
  --encoding E         0 or qp: quoted-printable (default); 1 or 8bit
  --count N            send N copies
  --user U             log in as U (the password as for receive)
  --password-file F    the password's file (it must be private to its owner)
  --log FILE           append the component's protocol log to FILE (its LogFile property)
  -v, --verbose        the protocol transcript on stderr, for every scheme: the component's
                       log (FILE with --log), passwords, AUTH data and tokens masked, message
                       contents as a count of lines and bytes
Files are checked before connecting (the ca= file too). Text and HTML files are UTF-8 (a
byte-order mark is allowed), UTF-16 with its mark, else windows-1251; a text with a character
windows-1251 lacks is refused (exit status 65), never sent as "?". The last server reply is
printed on stdout, then "Message-ID: <...>" for each message sent.
)";

// The saving rules depend on their order: the copy grows in DIR/.partial-K/, gets its number only
// when whole, and only then may the server's message be deleted. An interrupted run therefore
// leaves a .partial folder, not a numbered one that lacks parts. With folders 1 to 7 present the
// next copy becomes 8. The password sources are also listed in the order they are tried, so moving
// one in the text changes what the user is told wins.
constexpr const char* kReceiveHelp = R"(usage: tavrel-host receive --server SERVER --user U [options]
  --server SERVER      host[:port] (port 110), or pop3s://host (995), pop3+stls://host (110),
                       imaps://host[/FOLDER] (993), imap+starttls://host[/FOLDER] (143)
  --user U             the mailbox
  --password-file F    the password's first line; the file must be private to its owner
                       (without it: TAVREL_PASSWORD, then a ~/.netrc "machine HOST login U
                       password P" entry, then a prompt with echo off on a terminal, else the
                       first line of standard input); a password file or .netrc must be a
                       regular file of at most 64 KiB
  --save DIR           copy each message to DIR/N/ (header.txt, text.txt, html.html,
                       attachments/); N continues after the folders already there; a copy
                       is written as DIR/.partial-K/ and renamed to N once whole
  --delete             delete each message on the server, only once its copy is written,
                       closed and flushed to the disk
  --new-only           only messages not received before: their ids are kept in
                       DIR/seen-list.txt (needs --save)
  --max N              at most N messages, oldest first; the rest come next time
  --max-size BYTES     a larger message comes as its header block only
  --folder NAME        the IMAP folder (levels joined by "/"; default INBOX)
  --move-to NAME       move each saved message to this IMAP folder
  --mark-read          set \Seen on each saved message (IMAP)
  --log FILE           append the component's protocol log to FILE (its LogFile property)
  -v, --verbose        the protocol transcript on stderr, for every scheme: the component's
                       log (FILE with --log), the password masked also where the server echoes
                       it, terminal controls dropped
Each message's server id and size are printed. Saved texts are UTF-8 with the system's line
ends. A message that cannot be saved stays on the server (it is neither deleted nor moved)
and makes the exit status 73.
)";

}  // namespace

// Values follow the field order of Subcommand: name, summary, help, check, run. The header
// declares the array without a size, so other units can't count its rows and have to stop at the
// null name; a new row goes above that last one. The null check of "info" means a caller must test
// the pointer before calling it. Long summaries are adjacent literals joined by the compiler, and
// the space at the end of each piece keeps the options apart.
const Subcommand kSubcommands[] = {
    {"info", "info                 the extension name, version and every member", kInfoHelp,
     nullptr, RunInfo},
    {"run", "run [--keep-going | --check] SCRIPT|-   a host script, one statement a line", kRunHelp,
     CheckScriptFile, RunScriptFile},
    {"receive",
     "receive --server SERVER --user U [--password-file F] [--save DIR] [--delete] [--new-only] "
     "[--max N] [--max-size BYTES] [--folder NAME] [--move-to NAME] [--mark-read]",
     kReceiveHelp, CheckReceive, RunReceive},
    {"send",
     "send --server SERVER --from LINE --to LINE... [--subject S] [--text S | --text-file F|-] "
     "[--attach PATH[=NAME]]... [--inline PATH=CID]... [--header \"Name: value\"]... "
     "[--priority P] [--receipt-to LINE] [--in-reply-to ID] [--partial] [--notify LIST] "
     "[--charset C] [--encoding E] [--count N]",
     kSendHelp, CheckSend, RunSend},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace tavrel::tools

// The tool's exit statuses, in the sysexits manner of other mail tools, so a
// calling script can tell a typing error from a server that is down.
#pragma once

namespace tavrel::tools {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,        // a member the run needed failed; its report is on stderr
  kExitUsage = 64,        // the command line is wrong
  kExitDataErr = 65,      // an address line or script the component refuses
  kExitNoInput = 66,      // an input file (text, attachment, script, password) cannot be read
  kExitNoHost = 68,       // the server's name does not resolve
  kExitUnavailable = 69,  // no connection, the server refuses for good, or no component
  kExitSoftware = 70,     // the tool itself failed
  kExitCantCreate = 73,   // a saved file or folder cannot be created
  kExitTempFail = 75,     // the server or network failed in a way a later try may mend
  kExitNoPerm = 77,       // login refused, or a password file others can read
};

}  // namespace tavrel::tools

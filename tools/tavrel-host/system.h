// What the tool needs of the operating system beyond the component: the
// command line in UTF-8, the terminal, files named in UTF-8 with the system's
// reason for a failure, and a plain connection attempt to name why a server
// cannot be reached. One source per system; nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrel::tools::sys {

// The arguments after the program's name, in UTF-8. Windows: the wide
// command line, converted once, whatever the ANSI code page is.
std::vector<std::string> Arguments(int argc, char** argv);
// Standard output and error take UTF-8 (a Windows console is switched to it;
// pipes get the bytes as they are). Standard input reads bytes unchanged.
void PrepareStreams();

enum Stream { kInput = 0, kOutput = 1, kError = 2 };
bool IsTerminal(Stream stream);
// Prompts on the terminal and reads one line with echo off. False when
// there is no terminal or nothing could be read.
bool ReadSecretLine(const std::string& prompt, std::string& secret);
// One line of standard input, read unbuffered so no stream buffer keeps a
// copy of it, at most limit bytes. False when nothing could be read.
bool ReadInputLine(std::string& line, std::size_t limit);
// No core dump of the process will hold its passwords (Linux: not dumpable,
// core size 0; Windows: nothing to do here).
void KeepSecretsOutOfDumps();

// The environment variable's value in UTF-8; false when it is not set.
bool Environment(const std::string& name, std::string& value);
// The user's home folder (HOME, or USERPROFILE on Windows); "" when unknown.
std::string HomeFolder();

// The whole file. false with the reason ("No such file or directory") in error.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);
// A file that holds a secret, read only after the opened file has proved
// to be a regular file of at most limit bytes that only its owner can read
// (Windows: the profile's rights decide, as for IsPrivateFile), so that a
// device, a FIFO or a huge file is never read. bytes is sized once.
enum class SecretFile { kRead, kMissing, kCannotRead, kNotPrivate };
SecretFile ReadSecretFile(const std::string& path, std::size_t limit, std::string& bytes,
                          std::string& error);
// A file that can be opened for reading and is not a folder.
bool CheckReadable(const std::string& path, std::string& error);
// A new file (never an existing one) with bytes, written and closed; on
// any failure the partial file is removed. Linux mode 0600. durable: on
// the disk before the call returns, for a copy whose original is deleted.
bool WriteNewFile(const std::string& path, const std::string& bytes, bool durable,
                  std::string& error);
// Copies a file into a new file, in pieces, as WriteNewFile writes.
bool CopyToNewFile(const std::string& from, const std::string& to, bool durable,
                   std::string& error);
// A folder's entries on the disk (Linux; Windows' file system journals them).
bool SyncFolder(const std::string& path, std::string& error);
// Gives a file or folder a new name that must not exist yet (never replacing
// what is there, an empty folder included); taken tells that it existed.
bool RenameToNew(const std::string& from, const std::string& to, bool& taken, std::string& error);
// Removes a file or an empty folder; false when it is still there.
bool Remove(const std::string& path);
// Creates one folder (Linux mode 0700). existed tells a folder that was there.
bool MakeFolder(const std::string& path, bool& existed, std::string& error);
// True for a file only its owner can read or write (always true on Windows,
// where the profile's rights decide). error names the mode otherwise.
bool IsPrivateFile(const std::string& path, std::string& error);
// The names in a folder, "." and ".." left out; false when it cannot be read.
bool ListFolder(const std::string& path, std::vector<std::string>& names, std::string& error);
bool IsFolder(const std::string& path);
// The system's folder separator.
char Separator();

// Why a TCP connection to host:port cannot be made ("Connection refused"),
// or "" when it can (the server then refused us in its own words).
// nameFailed tells a name that does not resolve.
std::string ConnectFailure(const std::string& host, std::uint16_t port, bool& nameFailed);

}  // namespace tavrel::tools::sys

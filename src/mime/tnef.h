// A reader of TNEF streams (the winmail.dat of application/ms-tnef parts):
// it finds the files the stream carries, each with its names and the place
// of its bytes in the stream, without holding any file in memory. Bad input
// never fails the caller: a stream that is not TNEF gives false, and a
// damaged one gives the files finished before the damage, with damaged set.
// It never writes anything; copying the bytes out is the caller's job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mime/byte_source.h"

namespace tavrel::mime::tnef {

struct FileEntry {
  std::string longName;   // the MAPI long file name, windows-1251; may be empty
  std::string title;      // the short title (an 8.3 name as a rule); may be empty
  std::uint64_t offset = 0;  // of the first byte of the file in the stream
  std::uint64_t size = 0;
};

struct Contents {
  std::vector<FileEntry> files;  // in the order of the stream
  // A checksum was wrong, an attribute ran past the end, or the structure
  // made no sense; reading stopped there.
  bool damaged = false;
};

// False when the stream does not start with the TNEF signature. A file is
// listed once its data has passed its checksum; its names are those read
// before the next file began, the end, or the damage. The stream is read
// once from the start.
bool ReadContents(ByteSource& source, Contents& contents);

}  // namespace tavrel::mime::tnef

// Opening the files a run reads and writes, so that no file at one of their
// names can make the run wait for ever or write elsewhere than asked.
//
// Inputs: a FIFO (a named pipe), a socket or a terminal at an input name
// would keep the read waiting for another program, perhaps for ever; such
// a file is refused. Regular files are read as always, and so are the
// devices that never make a read wait (/dev/null reads as an empty file,
// /dev/zero as a line without end, which the readers report); a directory
// opens and its first read fails (EISDIR).
//
// Outputs: a symbolic link at an output name is replaced by a regular file
// of the run's own, never followed, so that a link planted in the run's
// directory cannot make the run overwrite a file elsewhere. Anything else
// but a regular file at the name (a FIFO, a device) is refused rather than
// waited on or written into.
//
// A refusal sets errno to one of the codes below, which ErrorText words.
#pragma once

#include <cstdio>

namespace zrb {

// errno values of a refused file, beyond the system's (which are positive).
constexpr int NOT_REGULAR_FIFO = -1001;
constexpr int NOT_REGULAR_SOCKET = -1002;
constexpr int NOT_REGULAR_TERMINAL = -1003;
constexpr int NOT_REGULAR_DEVICE = -1004;
// The text of one of these codes ("Is a FIFO (a named pipe), not a regular
// file"), or nullptr for any other value.
const char* not_regular_text(int error);

// An input file opened for reading; nullptr with errno set when it cannot
// be opened or is refused.
std::FILE* open_input_file(const char* path);

enum class OutputMode { truncate, append };

// An output file opened for writing (created if missing, mode 0644),
// emptied first or written at its end; a descriptor, or -1 with errno set.
int open_output_file(const char* path, OutputMode mode);

// The same as a stream, emptied first (as fopen(path, "w")).
std::FILE* open_output_stream(const char* path);

}  // namespace zrb

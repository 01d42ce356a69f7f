// The tool's commands on USB traces: writing synthesized traces through the
// USB trace document (with its information block and error index), the
// file information, the decoded items of a level and the error counts.
// Output is plain, stable text; results 0 done, 1 refused, 2 wrong usage.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

class CTraPool;
class CUsbTraceFile;

#include "platform/core/MessageBox.h"
#include "tools/CommandLine.h"
#include "trace/LevelItemId.h"

// Writes the trace of synth text to path as a recording of the given
// product type (0: the synth default) would leave it; false with the reason.
bool WriteUsbSynthTrace(const std::string& text, const std::string& path, int productType, std::string* error,
                        std::uint32_t recordingId = 0);
// A long trace for tests and benchmarks, as WriteUsbSynthTrace writes one:
// the records of synth text (one block) again and again, each round's times
// moved on by the block's length, until it holds `packets` records.
bool WriteRepeatedUsbSynthTrace(const std::string& blockText, std::uint32_t packets, const std::string& path,
                                std::string* error);
// Opens a trace as the program does (null, with the program's message on
// the message box handler, when it refuses the file).
std::unique_ptr<CUsbTraceFile> OpenUsbTrace(const std::string& path);
// Lets the traces that commands are done with end with the process rather
// than be taken down at each command's end (the job thread stopped, the
// memory given back block by block: some 5 ms after a decode of a million
// packets), for a program that ends after its one command. Off unless set.
void SetTracesEndWithProcess(bool end);
// A command is done with the trace: taken down now, or kept to the
// process's end when SetTracesEndWithProcess is set.
void CloseUsbTrace(std::unique_ptr<CUsbTraceFile> doc);
// False, after the program's message "Unable to open file" (with the file
// and why), when the file cannot be opened or is empty, or after the
// programs' "... is not a trace file of a known format." when its head
// holds no trace's mark (an older program's trace: how to convert it).
bool CanReadTraceFile(const std::string& path);
// The program's "Error reading from file, invalid file format" with the
// file's name after it.
std::string ReadErrorText(const std::string& path);
// For its lifetime (a trace file being opened), the program's notices on
// the message box handler that do not name the file ("Error reading from
// file, invalid file format", "Incorrect File Format!...") name it after
// their text.
using TraceFileMessages = tools::FileNamedMessages;
// The program's "Unable to open file" with the file and why it cannot be
// read (its head: a file that opens but is empty counts as unreadable).
std::string UnableToOpenText(const std::string& path);
// Builds the levels up to level (1-3) on the document's job thread; false
// when a level could not be built.
bool DecodeUsbLevels(CUsbTraceFile& doc, int level);

// The file-information text of a trace as the program shows it; false
// (after the program's message) when the trace cannot be opened.
bool ReadUsbFileInformation(const std::string& path, std::string& text);
int PrintUsbInfo(const std::string& path, std::ostream& out, std::ostream& err);
int PrintDecodedLevel(const std::string& path, int level, std::ostream& out, std::ostream& err);
int PrintErrorCounts(const std::string& path, std::ostream& out, std::ostream& err);
// One line of a decoded item of level 1: index, first and last packet,
// then name=value fields.
std::string FormatTransactionLine(CUsbTraceFile& doc, LevelItemId item);
// The same for a split transaction of level 2; first and last packet are
// the first and last packets under it.
std::string FormatSplitTransactionLine(CUsbTraceFile& doc, LevelItemId item);
// The same for a transfer of level 3.
std::string FormatTransferLine(CUsbTraceFile& doc, LevelItemId item);
// The same lines appended to a string (without the line end), from a store
// whose level is complete: safe on several threads at once.
void AppendTransactionLine(std::string& line, const CTraPool& store, LevelItemId item);
void AppendSplitTransactionLine(std::string& line, const CTraPool& store, LevelItemId item);
void AppendTransferLine(std::string& line, const CTraPool& store, LevelItemId item);

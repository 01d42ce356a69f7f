// The commands of the older program's developer tool (synth, header, info, opt, error-report,
// records, report, save-range, export-data, image, convert, rows, print), callable from
// tests with their own output streams. Output is plain, stable text; errors
// go to the error stream in the program's own words. Results: 0 done, 1 the
// input was refused, 2 wrong usage.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace legacy {
class CDecodedItemList;
class CScrutanelDoc;
class RecordingOptions;
struct GeneratorTextResult;
}  // namespace legacy

// The commands that need no trace view ("rows" and "print" answer usage).
int RunDravoTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Every command: "rows" and "print" with the trace view, the rest as above.
// The view commands live in a library of their own (dravotool_view), so
// that the readers the tests and fuzz targets use need no widget library.
int RunDravoToolWithView(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The commands that need the trace view ("rows", "print").
int RunDravoViewCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The commands around the older units (sim-init, record, rec); -1 when the
// command is none of them.
int RunDravoRecordCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// A ".rec" file as "rec show" reads it (null with the reason) and the
// options as "rec show" prints them.
std::unique_ptr<legacy::RecordingOptions> ReadDravoRecOptions(const std::string& path, std::string& error);
void ShowDravoRecOptions(const legacy::RecordingOptions& options, std::ostream& out);
// "rec sheet" and "rec diagram" (the recording-options sheet, offscreen);
// -1 when the command is neither (their own library, dravotool_sheet).
int RunDravoSheetCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// "bustree" and "rom" (the 1394 bus tree and configuration ROM); -1 when
// the command is neither (their own library, dravotool_bustree).
int RunDravoBusTreeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// "gentext F.utg" and "errors TRACE"; -1 when the command is neither.
int RunDravoMatchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Writes the usage to the error stream and returns 2.
int DravoUsage(std::ostream& err);
// An option no command knows: named on the error stream with the usage,
// and 2; -1 when there is none.
int CheckDravoOptions(const std::vector<std::string>& args, std::ostream& err);
// Opens a trace file as the program does; null (with the message on the
// error stream) when it cannot be read.
std::unique_ptr<legacy::CScrutanelDoc> OpenDravoTrace(const std::string& path, std::ostream& err);

// Turns synth text (the trace tool's language) into the packets of an
// in-memory document: channel 1 secondary, "speed ls" low speed, SYNC 0x01
// and the bus bytes, end-of-packet byte 0x18; timed as generator text is
// (stamp 8 bit times after the start, end 3 bit times after the last bit,
// stuffing counted, the next line its gap later). False with the reason.
bool SynthToGeneratorText(const std::string& text, legacy::GeneratorTextResult& result, std::string* error);
// The same saved as an older ".usb" trace file through the document.
bool WriteDravoSynthTrace(const std::string& text, const std::string& path, std::int32_t trigger, std::string* error);

// "decode --dump 1|2 TRACE [--rows]": one tab-separated line per decoded
// transaction or transfer; with --rows the writer appends the cells of the
// item's row (the view library supplies it; without one --rows is refused).
using DecodedRowWriter =
    std::function<void(legacy::CScrutanelDoc&, const legacy::CDecodedItemList&, std::size_t, std::ostream&)>;
int RunDravoDecode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const DecodedRowWriter& rows);
// "request TRACE --packet N [--command ID]": the "USB Request" window's
// caption, setup text and data text of the request (or, with an endpoint
// decoder's id, the endpoint data) at the packet.
int RunDravoRequest(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The words of the USB generator script language: keywords and value words
// with their fixed token ids, and the value map that turns a (keyword, value
// word) pair into a number. Shared by the document's reader, the compiler
// and the trace exporter. Also the editor services derived from the words:
// hover help, word colours, value completion. Pure data: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gen {

struct GenWord {
  const char* text;
  int id;
};

struct GenValueMapRow {
  int keywordId;
  int valueId;
  int number;
};

// Token ids used by name in the code.
enum GenToken : int {
  kTokPid = 1, kTokOut = 2, kTokIn = 3, kTokSetup = 4, kTokAck = 5, kTokNak = 6, kTokStall = 7,
  kTokData0 = 8, kTokData1 = 9, kTokData2 = 10, kTokMdata = 11, kTokPre = 12, kTokErr = 13,
  kTokPing = 14, kTokSplit = 15, kTokNyet = 16, kTokIdle = 17, kTokToEof = 18, kTokChan = 19,
  kTokEt = 20, kTokFrame = 21, kTokSpeed = 22, kTokFileSpeed = 23, kTokGlobalSpeed = 24,
  kTokS = 26, kTokAuto = 27, kTokKeepAlive = 28, kTokLow = 29, kTokFull = 30, kTokHigh = 31,
  kTokLsEop = 32, kTokReset = 33, kTokBitStuff = 34, kTokAddr = 35, kTokEndp = 36, kTokWrap = 37,
  kTokSuspend = 38, kTokData = 39, kTokCrc = 40, kTokEop = 41, kTokMarker = 42, kTokRawData = 43,
  kTokSc = 44, kTokE = 45, kTokHubAddr = 46, kTokPort = 47, kTokHiEop = 48, kTokSync = 49,
  kTokBytesIn = 50, kTokLsBytesIn = 51, kTokResume = 52, kTokFileSpeedPrimary = 53,
  kTokGlobalSpeedPrimary = 54, kTokFileSpeedSecondary = 55, kTokGlobalSpeedSecondary = 56,
  kTokChannel = 57, kTokTimestampPrimary = 58, kTokTimestampSecondary = 59, kTokExpectedPid = 60,
  kTokOff = 61, kTokHere = 62, kTokDevicePid = 63, kTokFileType = 64, kTokFileVersion = 65,
  kTokQmxs = 66, kTokBreak = 67, kTokStop = 68, kTokVornTrace = 69, kTokGenBlock = 70, kTokOn = 71,
  kTokChirp = 72, kTokInterpacket = 73, kTokTurnaround = 74, kTokDravo = 75, kTokEmptyFrames = 76,
  kTokDeviceCadenzor = 77, kTokConfigEndpoint = 80, kTokDirection = 81, kTokRetry = 82,
  kTokPingAfterNyet = 83, kTokPingOnRetry = 84, kTokRetryNextFrame = 85, kTokBeginConfig = 86,
  kTokEndConfig = 87, kTokControl = 88, kTokIsochronous = 89, kTokBulk = 90, kTokInterrupt = 91,
  kTokRawDataBits = 92, kTokSe0 = 93, kTokSdProd = 94, kTokSdVend = 95, kTokSdBmReqType = 96,
  kTokSdInterface = 97, kTokSdHostId = 98, kTokSdClassCode = 99, kTokSdSubclass = 100,
  kTokSdProtocol = 101, kTokFileMode = 103, kTokHost = 104, kTokDevice = 105, kTokOtg = 106,
  kTokSkip = 107, kTokSkipEnd = 108, kTokHostExpPid = 109, kTokMode = 110, kTokEndpMemSeg = 111,
  kTokLoopCount = 112, kTokHi = 113, kTokTrue = 114, kTokFalse = 115, kTokInfinite = 116,
  kTokWaitVbus = 117, kTokTermination = 118, kTokValid = 119, kTokSetSeg = 120,
  kTokWaitResume = 121, kTokWrapCount = 122, kTokLoop = 123,
};

constexpr int kGenTokenCount = 124;  // ids 0..123

const std::vector<GenWord>& GenKeywordTable();     // 78 entries, in text order
const std::vector<GenWord>& GenValueTable();       // 42 entries, in text order
const std::vector<GenValueMapRow>& GenValueMap();  // 83 rows

// Lookups by the first-letter index: only words that begin with "a"-"z";
// the comparison ignores case. Empty when not found.
std::optional<int> LookupKeywordId(std::string_view text);
std::optional<int> LookupValueWordId(std::string_view text);
// The value map's number for (keyword, value word), if it has a row.
std::optional<int> MapValue(int keywordId, int valueId);
// A value word's number for a keyword: the row's number when the map has
// one, else the word's id. Empty when the text is no value word.
std::optional<int> LookupValue(int keywordId, std::string_view text);
// The document's direct selection of the same pairs: "device_cadenzor"
// takes "false"/"true" (not "off"/"on").
std::optional<int> LookupValueFast(int keywordId, std::string_view text);

// The idle time in bits of "bytes_in_N" (8 bits a byte) or "ls_bytes_in_N"
// (64), with N read as "%i" reads it and 6 bytes added: empty for any other
// text and for a time below 1 bit or beyond 32 bits.
std::optional<std::int32_t> GenIdleBits(const std::string& text);

// "SOFTWARE_ERROR" for ids outside 1..123 or without such a word.
std::string KeywordText(int id);
std::string ValueText(int id);

// Editor services.
// Hover help of a word (keyword text first, then value word); empty: no tip.
std::string GenHelpText(std::string_view word);
// True when the word before the caret ("pid=" or "pid") is a keyword that
// has value-map rows.
bool IsKeywordWithValues(std::string_view word);
// The value words of a keyword's value-map rows, in map order, upper case.
std::vector<std::string> ListValuesForKeyword(std::string_view word);

// Word colours: the text colour of a word, and the colour group whose
// current colour is the background ("" = background unchanged; a group name
// of the display options such as "USB_C_SOF"; "#RRGGBB"-free fixed values
// are given in fixedBackground as a Windows colour value).
struct GenWordColour {
  std::uint32_t text = 0;            // Windows colour value 0x00BBGGRR
  std::string backgroundGroup;       // display-options colour group, or empty
  std::int64_t fixedBackground = -1; // fixed Windows colour value, or -1
  std::string textGroup;             // text drawn in this group's colour (to_eof)
};
std::optional<GenWordColour> GenGetWordColour(std::string_view word);

// Editor set-up values.
extern const char kGenWordDelimiters[];
extern const char kGenSecondDelimiters[];
constexpr std::uint32_t kGenKeywordColour = 0xFF0000;
constexpr std::uint32_t kGenValueWordColour = 0x006699;
constexpr std::uint32_t kGenCommentColour = 0x009900;
// Re-parse requests spanning more characters are not passed to the outline
// parser.
constexpr int kGenOutlineMaxSpan = 200000;

}  // namespace gen

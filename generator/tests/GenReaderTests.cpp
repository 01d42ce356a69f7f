// The generator vocabulary, the script reader and the include tree.
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "generator/CUsbGenFile.h"
#include "generator/GenVocabulary.h"
#include "platform/core/MessageBox.h"
#include "trace/ProgressReporter.h"
#include "tools/testsupport/TestFolder.h"

using namespace gen;

namespace {

// Binary mode keeps the line ends exactly as the test spells them. The temporary stream closes at
// the end of the statement, so the file is complete when a document opens it. An existing file is
// replaced.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A document that records its statements instead of building rows.
class RecordingGenFile : public CGenFile {
 public:
  // One statement as the reader delivered it. The line is the global one, which runs on through
  // included files; GlobalToSource turns it back into a file and its own line.
  struct Statement {
    std::string key;
    GenValue value;
    int line;
  };
  // A new build does not empty this list, unlike the document's errors, so a test that loads twice
  // with one document clears it or accounts for the earlier entries.
  std::vector<Statement> statements;
  std::vector<std::string> comments;
  // The lookups use the real vocabulary, so an unknown key fails here just as it does in the
  // program.
  std::optional<int> LookupKeyword(const std::string& key) override { return LookupKeywordId(key); }
  // The gen:: prefix is needed: inside the class the member hides the free function of the same
  // name, and the call would find itself.
  std::optional<int> LookupValue(int token, const std::string& text) override { return gen::LookupValue(token, text); }
  // Accepts each global statement without acting on it, so these scripts need no valid speed or
  // mode.
  bool ApplyGlobalStatement(int token, const GenValue& value) override { return true; }
  // Records first and then calls the base class. An include is therefore listed before the
  // statements of its file, and a statement that the base refuses is still in the list.
  bool ProcessStatement(CGenRowBuilder*& pending, std::string key, GenValue value) override {
    // A copy is normalised for the record, while the base class gets the value as it was read.
    GenValue seen = value;
    NormaliseValue(key, seen);  // keys in these scripts are lower case already
    statements.push_back({key, seen, GlobalLine()});
    return CGenFile::ProcessStatement(pending, key, value);
  }
  bool OnComment(const std::string& text) override {
    comments.push_back(text);
    return true;
  }
};

// Puts each error into the form "message@line", where the line counts within the error's own file
// and not across includes.
std::vector<std::string> Messages(const CGenFile& doc) {
  std::vector<std::string> out;
  for (const GenError& e : doc.Errors()) out.push_back(e.message + "@" + std::to_string(e.line));
  return out;
}

}  // namespace

TEST(GenVocabulary, TablesLookupsAndTexts) {
  // The table sizes are fixed here, so adding or removing a word means changing these counts too.
  EXPECT_EQ(GenKeywordTable().size(), 78u);
  EXPECT_EQ(GenValueTable().size(), 42u);
  EXPECT_EQ(GenValueMap().size(), 83u);
  EXPECT_EQ(LookupKeywordId("Pid"), std::nullopt);  // lookups need a lower-case first letter
  // After the first letter the case does not matter: "pId" is found, while "Pid" above is not.
  EXPECT_EQ(LookupKeywordId("pId"), 1);
  EXPECT_EQ(LookupKeywordId("_x"), std::nullopt);
  EXPECT_EQ(LookupValue(kTokWrap, "here"), 62);
  // -1 is a real value, meaning endless. An unknown word is reported by the empty optional, so
  // callers must not take a negative number as a failure.
  EXPECT_EQ(LookupValue(kTokLoopCount, "infinite"), -1);
  EXPECT_EQ(LookupValue(kTokPid, "out"), 135);
  EXPECT_EQ(LookupValueFast(kTokDeviceCadenzor, "true"), 1);
  // Two ids can share one text, so a text does not lead back to a single id.
  EXPECT_EQ(KeywordText(25), "SOFTWARE_ERROR");
  EXPECT_EQ(KeywordText(124), "SOFTWARE_ERROR");
  EXPECT_EQ(KeywordText(26), "s");
  EXPECT_EQ(ValueText(26), "s");
  EXPECT_EQ(GenHelpText("HI"), "How are you?  480 megabits/sec");
  EXPECT_EQ(GenHelpText("set_seg"), "");
  // The argument includes the "=". A key such as addr=, which takes a plain number, has no value
  // list.
  EXPECT_TRUE(IsKeywordWithValues("pid="));
  EXPECT_FALSE(IsKeywordWithValues("addr="));
  EXPECT_EQ(ListValuesForKeyword("pid="),
            (std::vector<std::string>{"OUT", "IN", "SETUP", "ACK", "DATA0", "DATA1", "DATA2", "MDATA", "PRE", "PING",
                                      "SPLIT"}));
  auto colour = GenGetWordColour("nak");
  ASSERT_TRUE(colour);
  EXPECT_EQ(colour->backgroundGroup, "USB_C_NAK");
  EXPECT_EQ(colour->text, 0xFFFFFFu);
  // A word without a colour of its own gives an empty result, not a default colour.
  EXPECT_FALSE(GenGetWordColour("idle"));
}

TEST(GenReader, NumbersAndByteLists) {
  // The prefix picks the base: 0x hexadecimal, 0b binary and a leading 0 octal. "08" gives 0
  // because octal reading stops at the 8, while "12a" is refused. Nine hexadecimal or eleven
  // decimal digits are too long, and 0xFFFFFFFF fills all 32 bits and so reads as -1.
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0x", 0}, {"0x1F", 31}, {"0x123456789", std::nullopt}, {"0b101", 5}, {"010", 8}, {"08", 0},
      {"1234567890", 1234567890}, {"12345678901", std::nullopt}, {"12a", std::nullopt}, {"0xFFFFFFFF", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CGenFile::ParseNumber(c.text), c.value) << c.text;
  std::vector<std::uint8_t> bytes;
  // Spaces, commas and line ends separate the bytes, and 1FF keeps its low eight bits, FF. The
  // semicolon ends the list, so 77 is not read and the count is 3.
  EXPECT_EQ(CGenFile::ParseByteList(" 5A,45\n1FF ; 77", bytes), 3);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x5A, 0x45, 0xFF}));
}

TEST(GenReader, TokenizerStatesAndComments) {
  testsupport::TestFolder dir;
  // Seven lines with one form of input each: a comment directly after a value, a quote or bracket
  // in place of "=", nested brackets, a block comment across a line end, a key without a value,
  // and a key cut off by the end of the file.
  Write(dir / "a.utg",
        "idle=5;comment one\n"
        "marker\"Keep Case\" pid=OuT\n"
        "data(  01 (02) \"x\" )\n"
        "/* block\n comment */ idle = 7 # tail\n"
        "addr idle=2\n"
        "endp");
  RecordingGenFile doc;
  // A missing "=" is reported but does not end the file, so the build still succeeds.
  EXPECT_TRUE(doc.BuildRowsFromScript(dir / "a.utg"));
  ASSERT_EQ(doc.statements.size(), 6u);
  EXPECT_EQ(doc.statements[0].key, "idle");
  EXPECT_EQ(doc.statements[0].value.text, "5");
  EXPECT_EQ(doc.statements[1].value.text, "Keep Case");
  // bracket tells how the value was written: 1 for quotes and 2, as in data below, for round
  // brackets. Quoted text keeps its case, while the plain OuT is recorded as "out".
  EXPECT_EQ(doc.statements[1].value.bracket, 1);
  EXPECT_EQ(doc.statements[2].value.text, "out");
  // The outer pair is removed and the text between stays as written, with its spaces, the inner
  // brackets and the quotes.
  EXPECT_EQ(doc.statements[3].value.text, "  01 (02) \"x\" ");
  EXPECT_EQ(doc.statements[3].value.bracket, 2);
  EXPECT_EQ(doc.statements[4].line, 5);  // block comment lines counted
  EXPECT_EQ(doc.statements[5].value.text, "2");
  EXPECT_EQ(doc.comments.front(), ";comment one");
  // "addr idle=2" reports the missing '=' at the key's line; "endp" at the end is dropped silently.
  EXPECT_EQ(Messages(doc), (std::vector<std::string>{"Unable to process 'addr', '=' expected@6"}));
}

TEST(GenReader, ErrorsEndTheFileAndKeepEarlierStatements) {
  testsupport::TestFolder dir;
  Write(dir / "a.utg", "idle=1\nidle=2\nidle=3\nidle=4\nidle=5\nidle=6\nbogus=1\nidle=8\n");
  RecordingGenFile doc;
  EXPECT_FALSE(doc.BuildRowsFromScript(dir / "a.utg"));
  EXPECT_EQ(doc.statements.size(), 7u);
  EXPECT_EQ(Messages(doc), (std::vector<std::string>{"Invalid token: bogus@7"}));

  Write(dir / "b.utg", "idle=0x123456789\n");
  EXPECT_FALSE(doc.BuildRowsFromScript(dir / "b.utg"));
  // Only the new message is left: each build starts with an empty error list.
  EXPECT_EQ(Messages(doc), (std::vector<std::string>{"Invalid value: 0x123456789@1"}));

  Write(dir / "c.utg", "idle=1 ?\nmarker=(\"a(b\n");
  EXPECT_TRUE(doc.BuildRowsFromScript(dir / "c.utg"));
  EXPECT_EQ(Messages(doc), (std::vector<std::string>{"'?' unexpected@1", "No matching bracket for '(' found@3",
                                                      "No matching bracket for '\"' found@3",
                                                      "No matching bracket for '(' found@3"}));
}

TEST(GenReader, ScriptTextInHandReadsAsItsFileWould) {
  // The main script's bytes come from memory (no file at its path); its
  // include is found beside the path; CR LF ends a line as on disk.
  testsupport::TestFolder dir;
  Write(dir / "inc.utg", "idle=7\r\n");
  const std::string text = "idle=1\r\ninclude=\"inc.utg\"\r\nbogus=2\r\n";
  RecordingGenFile doc;
  EXPECT_FALSE(doc.BuildRowsFromText(dir / "main.utg", text));
  std::vector<std::string> read;
  for (const auto& statement : doc.statements) read.push_back(statement.key + "=" + statement.value.text);
  // The included idle=7 stands between the include and the statement after it, so the file is read
  // at the place where it is named.
  EXPECT_EQ(read, (std::vector<std::string>{"idle=1", "include=inc.utg", "idle=7", "bogus=2"}));
  EXPECT_EQ(Messages(doc), (std::vector<std::string>{"Invalid token: bogus@3"}));
  EXPECT_EQ(doc.Errors()[0].file, dir / "main.utg");
  // The main path is listed first even though its text came from memory.
  EXPECT_EQ(doc.CollectScriptFiles(), (std::vector<std::string>{dir / "main.utg", dir / "inc.utg"}));
}

// The limits sit where the length in bits nears the largest signed 32-bit number, 2147483647.
// 268435450 * 8 is 2147483600, still below it, yet already refused, so the sum covers more than
// the data bits. The low-speed limit is about an eighth of the other.
TEST(GenReader, IdleOfAByteCountTooLongToHoldIsInvalid) {
  struct Case {
    const char* value;
    bool valid;
  } cases[] = {
      {"bytes_in_10", true},          {"bytes_in_268435449", true},    {"ls_bytes_in_33554425", true},
      {"bytes_in_268435450", false},  {"ls_bytes_in_33554426", false}, {"bytes_in_99999999999999999999", false},
  };
  for (const Case& c : cases) {
    CUsbGenFile doc;
    doc.BuildRowsFromText("/none/a.utg", std::string("file_speed=FULL\npid=ACK idle=") + c.value + "\n");
    const std::vector<std::string> messages = Messages(doc);
    const bool invalid =
        std::find(messages.begin(), messages.end(), std::string("Invalid value: ") + c.value + "@2") != messages.end();
    // Compares both ways, so a valid count that is refused fails the test just as an invalid one
    // that passes.
    EXPECT_EQ(invalid, !c.valid) << c.value << " " << (messages.empty() ? "" : messages[0]);
  }
}

TEST(GenReader, IncludesTwiceRecursiveAndMissing) {
  testsupport::TestFolder dir;
  ::mkdir((dir / "sub").c_str(), 0755);
  Write(dir / "sub/inc.utg", "; included\n\nidle=1\n");
  // The second include spells the same path with a backslash, which has to lead to the same file.
  Write(dir / "main.utg", "idle=1\ninclude=\"sub/inc.utg\"\nidle=2\ninclude=\"sub\\inc.utg\"\nidle=3\n");
  RecordingGenFile doc;
  EXPECT_TRUE(doc.BuildRowsFromScript(dir / "main.utg"));
  EXPECT_TRUE(doc.Errors().empty());
  // The included file's line 3 maps back to the same local line both times.
  std::vector<int> lines;
  for (const auto& s : doc.statements) {
    std::string file;
    int line = 0;
    doc.GlobalToSource(s.line, file, line);
    if (s.key == "idle") lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<int>{1, 3, 3, 3, 5}));
  // A file included twice is listed once, whichever slash was used.
  EXPECT_EQ(doc.CollectScriptFiles(), (std::vector<std::string>{dir / "main.utg", dir / "sub/inc.utg"}));

  Write(dir / "self.utg", "idle=1\ninclude=\"loop.utg\"\nidle=2\n");
  Write(dir / "loop.utg", "include=\"self.utg\"\nidle=9\n");
  // The recorder keeps its entries from one build to the next, and the checks on the last
  // statement below are meant for this build.
  doc.statements.clear();
  // The error ends loop.utg, the file with the refused include, so its idle=9 is not read. The
  // main file itself ran to its end, and the result is true.
  EXPECT_TRUE(doc.BuildRowsFromScript(dir / "self.utg"));
  EXPECT_EQ(Messages(doc), (std::vector<std::string>{"Recursive include of '" + (dir / "self.utg") +
                                                      "' can not be processed@1"}));
  EXPECT_EQ(doc.Errors()[0].file, dir / "loop.utg");
  EXPECT_EQ(doc.statements.back().key, "idle");  // the includer goes on after the failed file
  EXPECT_EQ(doc.statements.back().value.text, "2");

  Write(dir / "missing.utg", "include=\"nothere.utg\"\nidle=1\n");
  // Here the failing include stands in the main file, so the same rule ends the main file and the
  // build returns false.
  EXPECT_FALSE(doc.BuildRowsFromScript(dir / "missing.utg"));
  EXPECT_EQ(Messages(doc), (std::vector<std::string>{"Unable to open include file '" + (dir / "nothere.utg") + "'@1"}));
}

// However the main file's path is spelt, its includes are resolved against
// the absolute folder of their includer: an include cycle is cut at the same
// place and the rows are the same.
TEST(GenReader, RelativeAndAbsoluteMainPathsGiveTheSameRows) {
  testsupport::TestFolder dir;
  ::mkdir((dir / "s").c_str(), 0755);
  Write(dir / "s/a.utg", "file_speed=FULL\npid=OUT addr=1 endp=1\ninclude=\"b.utg\"\npid=IN addr=1 endp=1\n");
  Write(dir / "s/b.utg", "pid=ACK\ninclude=\"a.utg\"\npid=NAK\n");
  char before[4096];
  // The working folder belongs to the whole process, so it is saved here and put back after the
  // loop. Inside the loop the checks are EXPECTs, which go on after a failure and so cannot skip
  // the return.
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  std::vector<std::vector<std::vector<std::uint8_t>>> rows;
  std::vector<std::vector<std::string>> files;
  // The same file spelt as an absolute path, a relative one, one with a leading dot and one that
  // leaves the folder and comes back.
  for (const std::string& main : {dir / "s/a.utg", std::string("s/a.utg"), std::string("./s/a.utg"),
                                  std::string("s/../s/a.utg")}) {
    CUsbGenFile doc;
    doc.BuildRowsFromScript(main);
    std::vector<std::vector<std::uint8_t>> records;
    // Whole records are kept, so the comparison below covers the bytes of each row and not just
    // the number of rows.
    for (std::uint32_t i = 0; i < doc.Records().Count(); ++i) records.push_back(doc.Records().Record(i));
    rows.push_back(records);
    files.push_back(doc.CollectScriptFiles());
    EXPECT_EQ(Messages(doc), (std::vector<std::string>{"Recursive include of '" + (dir / "s/a.utg") +
                                                        "' can not be processed@2"}))
        << main;
  }
  ASSERT_EQ(::chdir(before), 0);
  EXPECT_EQ(rows[0].size(), 3u);  // OUT, ACK, IN: the failed include ends b.utg
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], rows[0]) << i;
    EXPECT_EQ(files[i], files[0]) << i;
  }
}

TEST(GenReader, SourceDirIsTheBaseOfLaterIncludesOnly) {
  testsupport::TestFolder dir;
  ::mkdir((dir / "lib").c_str(), 0755);
  Write(dir / "lib/x.utg", "idle=4\n");
  // x.utg exists only in lib, so the include can be found only if sourcedir has taken effect,
  // itself resolved against the script's folder.
  Write(dir / "main.utg", "sourcedir=lib\ninclude=\"x.utg\"\n");
  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  RecordingGenFile doc;
  EXPECT_TRUE(doc.BuildRowsFromScript(dir / "main.utg"));
  EXPECT_TRUE(doc.Errors().empty());
  char after[4096];
  ASSERT_NE(::getcwd(after, sizeof after), nullptr);
  // The base folder for includes is state of the document; the process's own working folder must
  // not move with it.
  EXPECT_STREQ(before, after);
}

TEST(GenDocument, RowsSourceMapAndReadOnlySaves) {
  testsupport::TestFolder dir;
  Write(dir / "inc.utg", "pid=ACK\n\npid=NAK\n");
  Write(dir / "main.utg",
        "file_speed=FULL\n"
        "pid=OUT addr=1 endp=2\n"
        "include=\"inc.utg\"\n"
        "pid=DATA0 data=(01 02)\n"
        "include=\"inc.utg\"\n");
  CUsbGenFile doc;
  EXPECT_TRUE(doc.BuildRowsFromScript(dir / "main.utg"));
  EXPECT_TRUE(doc.Errors().empty());
  // Rows 0 to 5 are OUT, ACK, NAK, DATA0, ACK and NAK. The file_speed and include statements make
  // no rows of their own.
  ASSERT_EQ(doc.Records().Count(), 6u);
  std::vector<int> rows;
  EXPECT_TRUE(doc.SourceToRows(dir / "inc.utg", 3, rows));
  EXPECT_EQ(rows, (std::vector<int>{2, 5}));
  std::string file;
  int line = 0;
  ASSERT_TRUE(doc.RowToSource(3, file, line));
  EXPECT_EQ(file, dir / "main.utg");
  EXPECT_EQ(line, 4);
  ASSERT_TRUE(doc.RowToSource(5, file, line));
  EXPECT_EQ(file, dir / "inc.utg");
  EXPECT_EQ(line, 3);

  // Read-only by its permission bits: refused for the superuser too.
  ::chmod((dir / "inc.utg").c_str(), 0444);
  // The message names the file without its folder. With several read-only files the wording
  // changes and each gets a line of its own; an empty string means that none is read-only.
  EXPECT_EQ(doc.CheckReadOnlyFiles({dir / "inc.utg"}), "Unable to save changes, file inc.utg is read-only");
  EXPECT_EQ(doc.CheckReadOnlyFiles({dir / "main.utg"}), "");
  ::chmod((dir / "main.utg").c_str(), 0400);
  EXPECT_EQ(doc.CheckReadOnlyFiles({dir / "main.utg", dir / "inc.utg"}),
            "Unable to save changes, the following files are read-only:\n    main.utg\n    inc.utg");
  ::chmod((dir / "main.utg").c_str(), 0644);
  ::chmod((dir / "inc.utg").c_str(), 0644);

  // A reload starts from the beginning: the same rows and times again.
  const std::vector<std::uint8_t> first = doc.Records().Record(5);
  EXPECT_TRUE(doc.BuildRowsFromScript(dir / "main.utg"));
  EXPECT_EQ(doc.Records().Count(), 6u);
  EXPECT_EQ(doc.Records().Record(5), first);
}

TEST(GenDocument, SecondStatementWrongKeepsOneRow) {
  testsupport::TestFolder dir;
  Write(dir / "a.utg", "file_speed=FULL\npid=ACK\nfile_speed=LOW\npid=NAK\n");
  CUsbGenFile doc;
  EXPECT_FALSE(doc.BuildRowsFromScript(dir / "a.utg"));
  // The ACK before the error stays. The second file_speed is refused and ends the file, so the NAK
  // makes no row.
  EXPECT_EQ(doc.Records().Count(), 1u);
  EXPECT_EQ(Messages(doc), (std::vector<std::string>{"Unable to process: file_speed=low@3"}));
}

TEST(GenDocument, EndpointConfiguration) {
  testsupport::TestFolder dir;
  platform::RecordingMessageBoxes boxes;
  // Two lines give the same segment to both directions of endpoint 1, and only the first of them
  // has sd_ fields.
  Write(dir / "a.utg",
        "file_speed=FULL file_mode=DEVICE\n"
        "begin_config=HERE\n"
        "config_endpoint=CONTROL addr=0 endp=0 direction=OUT endp_mem_seg=1\n"
        "config_endpoint=BULK addr=5 endp=1 direction=OUT endp_mem_seg=2 sd_bm_req_type=255 sd_class_code=8\n"
        "config_endpoint=BULK addr=5 endp=1 direction=IN endp_mem_seg=2 loop_count=INFINITE\n"
        "end_config=HERE\n");
  CUsbGenFile doc;
  EXPECT_TRUE(doc.BuildRowsFromScript(dir / "a.utg"));
  // The streamed text is evaluated only when the check fails, which means there is at least one
  // error, so the index 0 is valid.
  EXPECT_TRUE(doc.Errors().empty()) << Messages(doc)[0];
  // The build shows one message box and still succeeds with an empty error list.
  EXPECT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(doc.Segment(2).direction, 4);
  // INFINITE is held as -1. It comes from the last line that names segment 2, as the line before
  // it gives no loop count.
  EXPECT_EQ(doc.Segment(2).loops, -1);
  // The address of the data endpoints, not the 0 that the CONTROL line gives.
  EXPECT_EQ(doc.DeviceAddress(), 5);
  EXPECT_EQ(doc.EndpointEntry(5, 1, 2), 0x0205);
  // One association for the one line with sd_ fields; the class code 8 is found in its byte 5.
  ASSERT_EQ(doc.Associations().size(), 1u);
  EXPECT_EQ(doc.Associations()[0].bytes[4], 1);
  EXPECT_EQ(doc.Associations()[0].bytes[5], 8);

  Write(dir / "b.utg",
        "file_speed=FULL\nbegin_config=HERE\nconfig_endpoint=BULK addr=5 endp=2 direction=IN endp_mem_seg=1\n");
  // Segment 1 is reserved for endpoint 0, so giving it to endpoint 2 fails the build.
  EXPECT_FALSE(doc.BuildRowsFromScript(dir / "b.utg"));
  EXPECT_EQ(doc.Errors().at(0).message, "Endpoint 0 must always correspond to endp_mem_seg=1.");
}

namespace {

// A progress display that records its caption and cancels at the first
// step (or at the first question in the second kind).
struct CancellingReporter : ProgressReporter {
  // Static because the loader creates the reporter through the factory and the test has no access
  // to the object. The values outlive each reporter, so each case sets those it depends on.
  static inline std::string caption;
  static inline int begins = 0;
  static inline bool cancelOnAsk = false;
  bool asked = false;
  void Begin(const std::string& c, bool, std::uint32_t, CJobThread*) override {
    caption = c;
    ++begins;
  }
  // A result other than 0 cancels at the first step. With cancelOnAsk the step goes on and
  // IsCancelled gives the cancel instead, so each of the two ways is tested alone.
  int Advance(std::uint32_t) override { return cancelOnAsk ? 0 : 1; }
  void End() override {}
  int IsCancelled() const override { return cancelOnAsk ? 1 : 0; }
};

std::unique_ptr<ProgressReporter> MakeCancelling() { return std::make_unique<CancellingReporter>(); }

}  // namespace

TEST(GenReader, LargeScriptsLoadCancellably) {
  testsupport::TestFolder dir;
  std::string big = "file_speed=FULL\n";
  while (big.size() < 20000) big += "pid=ACK ; padding of the script\n";
  Write(dir / "big.utg", big);
  Write(dir / "small.utg", "file_speed=FULL\npid=ACK\n");
  // The long comment makes the file large enough to get a progress display, without which there
  // would be nothing to cancel. The work itself lies in the single empty_frames statement.
  Write(dir / "frames.utg", "file_speed=FULL\n; " + std::string(5000, 'x') + "\nempty_frames=1000000\n");
  // The factory is shared by the whole process, so the previous one is kept and set again at the
  // end; otherwise later tests would have their loads cancelled.
  const ProgressReporterFactory previous = SetProgressReporterFactory(&MakeCancelling);
  CancellingReporter::begins = 0;
  CancellingReporter::cancelOnAsk = false;
  {
    CUsbGenFile doc;
    // A cancelled load returns false like a failed one, and IsCancelled tells the two apart.
    EXPECT_FALSE(doc.BuildRowsFromScript(dir / "big.utg"));
    EXPECT_TRUE(doc.IsCancelled());
    EXPECT_EQ(CancellingReporter::caption, "Loading file...");
  }
  {
    CUsbGenFile doc;  // small files load without a progress display
    CancellingReporter::begins = 0;
    EXPECT_TRUE(doc.BuildRowsFromScript(dir / "small.utg"));
    // No reporter was started, so the cancelling factory had no chance to stop the load.
    EXPECT_EQ(CancellingReporter::begins, 0);
  }
  {
    // A long run of empty frames stops at the cancel.
    CancellingReporter::cancelOnAsk = true;
    CUsbGenFile doc;
    EXPECT_FALSE(doc.BuildRowsFromScript(dir / "frames.utg"));
    EXPECT_TRUE(doc.IsCancelled());
    // Fewer records than frames asked for shows that the cancel was seen inside the run and not
    // after it had finished.
    EXPECT_LT(doc.Records().Count(), 1000000u);
  }
  SetProgressReporterFactory(previous);
}

// Script levels, modules and registries: levels taken by name or free,
// refused registrations, reloads of edited, deleted and overridden scripts,
// the documents told about changed and removed levels, parse errors shown
// once.
#include <filesystem>
#include <functional>
#include <utility>
#include <fstream>

#include "decoding/CScriptModule.h"
#include "decoding/CUsbLevelDescriptor.h"
#include "platform/core/MessageBox.h"
#include "decoding/tests/ScriptTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Writes small decoder scripts into a temporary Scripts folder, lets a module registry load them
// and register their levels, and checks the level table, the message boxes and the masks of
// changed and removed levels. The fixture owns the level table and records the boxes and masks,
// while each test makes its own registry. A test sets up its files, and the user folder if it
// needs one, before calling Registry(); later edits take effect through ReloadOutOfDate. Level
// numbers in the tests follow from the output names: "Transfer" is level 3 and "Trans 7" is level
// 7.
std::string Level(const std::string& output, const std::string& input, const std::string& extra = {}) {
  return "set ModuleType = \"Transaction Decoder\";\nset OutputType = \"" + output + "\";\nset InputType = " + input +
         ";\n" + extra + "ProcessData() { return Complete(); }\n";
}

class ScriptModulesTest : public ::testing::Test {
 protected:
  ScriptModulesTest() {
    fs::create_directories(folder_ / "Scripts");
    services_.programFolder = [this] { return folder_.path(); };
    services_.levelDescriptor = [this] { return &levels_; };
    // Keeps the masks of the latest call alone, so a test with several reloads must check them
    // after each one.
    services_.setEnabledLevels = [this](LevelMask changed, LevelMask removed) {
      changed_ = changed;
      removed_ = removed;
      ++reloads_;
    };
  }
  // Writes a script below Scripts/ and moves its time on, so that a change
  // is seen whatever the clock's resolution.
  std::string Write(const std::string& name, const std::string& text, int age = 0) {
    const std::string path = folder_ / ("Scripts/" + name);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    // Each write is dated at least a second after the one before, as the stamp grows by one: the
    // first is now + 1 s, the second now + 2 s. Without this, two writes within one clock step
    // could look like an unchanged file.
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(++stamp_ + age));
    return path;
  }
  std::unique_ptr<CDecoderModuleRegistry> Registry();

  testsupport::TestFolder folder_;
  platform::RecordingMessageBoxes boxes_;
  CUsbLevelDescriptor levels_;
  ScriptRegistryServices services_;
  LevelMask changed_, removed_;
  int reloads_ = 0;
  int stamp_ = 0;
};

// All modules are loaded before the first level is registered, so registration works on the
// complete set of scripts.
std::unique_ptr<CDecoderModuleRegistry> ScriptModulesTest::Registry() {
  auto registry = std::make_unique<CDecoderModuleRegistry>(services_);
  registry->LoadNewModules();
  registry->RegisterAllLevels();
  return registry;
}

TEST_F(ScriptModulesTest, LevelsTakenByNameRefusedAndBuiltFromTheirInputs) {
  Write("a.dec", Level("Trans 7", "\"Transfer\""));
  Write("b.dec", Level("Trans 7", "\"Transfer\""));
  Write("c.dec", Level("Packet", "\"Transaction\""));
  // The list makes a level with two sources, and the plain number 255 serves as its colour.
  Write("d.dec", Level("Trans 9", "[\"Transaction\", \"Split Trans\"]", "set LevelColor = 255;\n"));
  Write("e.dec", Level("Trans 10", "\"Nothing\""));
  Write("f.dec", Level("Packet", "\"Nothing\""));  // the inputs are checked first
  auto registry = Registry();
  // With false a module is found by its file name without extension, with true by its OutputType.
  auto* a = dynamic_cast<CDecoderModule*>(registry->FindModule("a", false));
  EXPECT_EQ(a->GetLevel(), 7);
  // The link is stored at both ends: level 7 names 3 as its source, and level 3 lists 7 among the
  // levels derived from it.
  EXPECT_EQ(levels_.sourceLevels[7], LevelMask::OfLevel(3));
  EXPECT_TRUE(levels_.derivedLevels[3].Has(7));
  EXPECT_EQ(levels_.names[7], "Trans 7");
  EXPECT_EQ(levels_.colors[7], 0xFFFFFFu);  // no LevelColor: white
  EXPECT_EQ(levels_.sourceLevels[9], LevelMask::OfLevel(1) | LevelMask::OfLevel(2));
  EXPECT_EQ(levels_.colors[9], 255u);
  // One message per refused script, in the order of the file names. The second script for "Trans
  // 7" loses to the first, and the texts must match to the letter, including the two spaces after
  // "for".
  EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{
                                "Unable to register transaction decoder: " + folder_.path() +
                                    "/Scripts/b.dec\nTransaction Decoder for  \"Trans 7\" is already loaded.",
                                "Unable to register transaction decoder: " + folder_.path() +
                                    "/Scripts/c.dec\nNo free Transaction Level",
                                "Unable to register transaction decoder: " + folder_.path() +
                                    "/Scripts/e.dec\nUnknown Base Level \"Nothing\"",
                                "Unable to register transaction decoder: " + folder_.path() +
                                    "/Scripts/f.dec\nUnknown Base Level \"Nothing\""}));
  EXPECT_EQ(boxes_.Shown()[0].caption, "Error");
}

// A script may take over the level of "Transfer" under its own inputs, while an output name that
// no level has gets a free one, here 4.
TEST_F(ScriptModulesTest, TransferTakenByAScriptAndNewNamesGetAFreeLevel) {
  Write("t.dec", Level("Transfer", "\"Transaction\"", "set LevelColor = 0x123456;\n"));
  Write("u.dec", Level("Pipes", "\"Transfer\"", "set LevelName = \"Pipe Traffic\";\n"));
  auto registry = Registry();
  EXPECT_EQ(dynamic_cast<CDecoderModule*>(registry->FindModule("t", false))->GetLevel(), 3);
  EXPECT_EQ(levels_.sourceLevels[3], LevelMask::OfLevel(1));
  EXPECT_TRUE(levels_.derivedLevels[2].Has(3));
  EXPECT_EQ(levels_.colors[3], 0x123456u);
  EXPECT_EQ(dynamic_cast<CDecoderModule*>(registry->FindModule("u", false))->GetLevel(), 4);
  // The short name comes from OutputType and the long one from LevelName.
  EXPECT_EQ(levels_.shortNames[4], "Pipes");
  EXPECT_EQ(levels_.names[4], "Pipe Traffic");
  EXPECT_TRUE(boxes_.Texts().empty());
}

// A circle is refused whether a script names itself as input or closes a loop through another
// script. The refused module stays loaded with level -1.
TEST_F(ScriptModulesTest, ALevelBuiltOnItselfIsRefused) {
  Write("self.dec", Level("Trans 5", "\"Trans 5\""));
  Write("x.dec", Level("Trans 6", "\"Trans 7\""));
  Write("y.dec", Level("Trans 7", "\"Trans 6\""));
  auto registry = Registry();
  EXPECT_EQ(dynamic_cast<CDecoderModule*>(registry->FindModule("self", false))->GetLevel(), -1);
  // The refusal leaves no source behind in the level table.
  EXPECT_TRUE(levels_.sourceLevels[5].IsEmpty());
  // Of the pair the first registers; the second would close the circle.
  EXPECT_EQ(dynamic_cast<CDecoderModule*>(registry->FindModule("x", false))->GetLevel(), 6);
  EXPECT_EQ(dynamic_cast<CDecoderModule*>(registry->FindModule("y", false))->GetLevel(), -1);
  ASSERT_EQ(boxes_.Texts().size(), 2u);
  EXPECT_NE(boxes_.Texts()[0].find("Level \"Trans 5\" cannot be built on itself"), std::string::npos);
  EXPECT_NE(boxes_.Texts()[1].find("Level \"Trans 7\" cannot be built on itself"), std::string::npos);
}

// The levels form a chain 3, 5, 6, 8. Giving up level 5 must carry on to 6 and from there to 8, or
// a level would stay registered on a source that is gone.
TEST_F(ScriptModulesTest, UnregisteringALevelFreesTheLevelsBuiltOnIt) {
  Write("a.dec", Level("Trans 5", "\"Transfer\""));
  Write("b.dec", Level("Trans 6", "\"Trans 5\""));
  Write("c.dec", Level("Trans 8", "\"Trans 6\""));
  auto registry = Registry();
  auto* a = dynamic_cast<CDecoderModule*>(registry->FindModule("a", false));
  auto* c = dynamic_cast<CDecoderModule*>(registry->FindModule("c", false));
  EXPECT_EQ(c->GetLevel(), 8);
  a->UnregisterLevel();
  EXPECT_EQ(c->GetLevel(), -1);
  EXPECT_EQ(dynamic_cast<CDecoderModule*>(registry->FindModule("b", false))->GetLevel(), -1);
  EXPECT_TRUE(levels_.derivedLevels[3].IsEmpty() || !levels_.derivedLevels[3].Has(5));
  EXPECT_EQ(levels_.GetLevelModule(6), nullptr);
}

TEST_F(ScriptModulesTest, AnEditedScriptKeepsItsLevelAndShowsItsNewName) {
  Write("lvl.dec", Level("Trans 12", "\"Transfer\"", "set LevelName = \"Old\";\n"));
  auto registry = Registry();
  EXPECT_FALSE(registry->IsAnyModuleOutOfDate());
  // The same path is written again with a later time, which is what makes the module count as out
  // of date.
  Write("lvl.dec", Level("Trans 12", "\"Transfer\"", "set LevelName = \"New\";\n"));
  EXPECT_TRUE(registry->IsAnyModuleOutOfDate());
  EXPECT_TRUE(registry->ReloadOutOfDate(false));
  EXPECT_EQ(dynamic_cast<CDecoderModule*>(registry->FindModule("lvl", false))->GetLevel(), 12);
  EXPECT_EQ(levels_.names[12], "New");
  // The level is reported as changed but not as removed, because the edited script registers under
  // the same number again.
  EXPECT_TRUE(changed_.Has(12));
  EXPECT_FALSE(removed_.Has(12));
  EXPECT_FALSE(registry->IsAnyModuleOutOfDate());
}

TEST_F(ScriptModulesTest, ADeletedScriptsLevelIsRemovedFromTheDocuments) {
  const std::string path = Write("gone.dec", Level("Trans 14", "\"Transfer\""));
  Write("keep.dec", Level("Trans 15", "\"Transfer\""));
  auto registry = Registry();
  // Shares ownership of the module, so that it can outlive its entry in the registry.
  std::shared_ptr<CScriptModule> held = registry->FindModuleShared("gone", false);
  fs::remove(path);
  EXPECT_TRUE(registry->IsAnyModuleOutOfDate());
  EXPECT_TRUE(registry->ReloadOutOfDate(false));
  EXPECT_EQ(reloads_, 1);
  EXPECT_TRUE(removed_.Has(14));
  // The reload removes the level of the deleted script alone; its neighbour is untouched.
  EXPECT_FALSE(removed_.Has(15));
  EXPECT_EQ(registry->FindModule("gone", false), nullptr);
  EXPECT_EQ(levels_.GetLevelModule(14), nullptr);
  // A call that still holds the module keeps it alive.
  EXPECT_EQ(held->GetFilePath().substr(held->GetFilePath().size() - 8), "gone.dec");
  EXPECT_TRUE(boxes_.Texts().empty());  // no parse error for the file that went
}

TEST_F(ScriptModulesTest, ARenamedOrOverriddenScriptTakesOverItsLevel) {
  // The module of the file that went gives its level up before the new
  // file's module registers: no "already loaded" refusal.
  const std::string path = Write("old.dec", Level("Trans 11", "\"Transfer\""));
  Write("Class/kbd.dec", Level("Keys", "\"Transfer\""));
  testsupport::TestFolder user;
  // Set before Registry(), which hands the services to the new registry. The user's Scripts folder
  // is still missing at that point and is made later.
  services_.userFolder = [&] { return user.path(); };
  auto registry = Registry();
  const int keys = dynamic_cast<CDecoderModule*>(registry->FindModule("kbd", false))->GetLevel();
  // "Keys" is no level name known beforehand, so it gets a free level above "Transfer". The number
  // is kept to check that the overriding script receives the same one.
  EXPECT_GT(keys, 3);
  fs::remove(path);
  Write("new.dec", Level("Trans 11", "\"Transfer\""));
  fs::create_directories(user / "Scripts/Class");
  // The file has the same path below Scripts as the installed one, which is what makes it an
  // override and not a second module.
  std::ofstream(user / "Scripts/Class/kbd.dec") << Level("Keys", "\"Transfer\"", "set LevelName = \"Mine\";\n");
  EXPECT_TRUE(registry->ReloadOutOfDate(false));
  EXPECT_TRUE(boxes_.Texts().empty());
  EXPECT_EQ(registry->FindModule("old", false), nullptr);
  auto* renamed = dynamic_cast<CDecoderModule*>(registry->FindModule("new", false));
  EXPECT_EQ(renamed->GetLevel(), 11);
  // The level table must point to the new module, not to the one whose file went.
  EXPECT_EQ(levels_.GetLevelModule(11), renamed);
  auto* mine = dynamic_cast<CDecoderModule*>(registry->FindModule("Keys", true));
  EXPECT_EQ(mine->GetLevel(), keys);
  EXPECT_EQ(levels_.names[keys], "Mine");
  EXPECT_TRUE(changed_.Has(11));
}

TEST_F(ScriptModulesTest, AModuleNewInAReloadIsCheckedAtItsEnd) {
  // The listener's end-of-reload check reaches the modules the reload
  // loaded, and their level counts as known afterwards: a later reload
  // that changes another script does not report it again.
  struct Checked : CScriptModuleListener {
    void OnModuleChecked(CScriptModule* module) override { titles.push_back(module->GetRelativePath()); }
    std::vector<std::string> titles;
  } listener;
  Write("a.dec", Level("Trans 16", "\"Transfer\""));
  auto registry = Registry();
  // Added after the first load, so the list holds just what the reload reports.
  registry->AddListener(&listener);
  Write("b.dec", Level("Trans 17", "\"Transfer\""));
  EXPECT_TRUE(registry->ReloadOutOfDate(false));
  // The check covers a.dec too, although its file did not change: it goes over the loaded modules,
  // not just the new ones.
  EXPECT_EQ(listener.titles, (std::vector<std::string>{"a.dec", "b.dec"}));
  EXPECT_TRUE(changed_.Has(17));
  Write("a.dec", Level("Trans 16", "\"Transfer\"", "set LevelName = \"A\";\n"));
  EXPECT_TRUE(registry->ReloadOutOfDate(false));
  EXPECT_TRUE(changed_.Has(16));
  // The mask is that of the second reload. Level 17 became known in the first and must not come up
  // again.
  EXPECT_FALSE(changed_.Has(17));
  EXPECT_TRUE(removed_.IsEmpty());
  registry->RemoveListener(&listener);
}

TEST_F(ScriptModulesTest, AScriptSavedDuringAReloadIsKept) {
  // A file that appears while the reload reparses another script is found
  // by the reload's own scan: it was never listed as present, but it has
  // not gone either, so it stays loaded with its level.
  struct SaveDuringReparse : CScriptModuleListener {
    std::function<void()> save;
    void OnModuleLoaded(CScriptModule*, bool isNew) override {
      // The callback is emptied before it runs, so a further load reported during or after the
      // call cannot save the file twice. A load that is not new is a reparse, the moment this test
      // needs.
      if (!isNew && save) std::exchange(save, nullptr)();
    }
  } listener;
  Write("a.dec", Level("Trans 16", "\"Transfer\""));
  auto registry = Registry();
  registry->AddListener(&listener);
  Write("a.dec", Level("Trans 16", "\"Transfer\"", "set LevelName = \"A\";\n"));
  // Set after the first load and used once, when the reload parses a.dec again; b.dec therefore
  // appears in the middle of that reload.
  listener.save = [this] { Write("b.dec", Level("Trans 17", "\"Transfer\"")); };
  EXPECT_TRUE(registry->ReloadOutOfDate(false));
  EXPECT_NE(registry->FindModule("b", false), nullptr);
  EXPECT_TRUE(removed_.IsEmpty());
  // The reload has taken in b.dec as well, so nothing is left for another one.
  EXPECT_FALSE(registry->IsAnyModuleOutOfDate());
  registry->RemoveListener(&listener);
}

// A DataBlock decoder takes the level that already bears its output name. An unknown name gives -1
// without a message, whereas a transaction decoder with an unknown input is refused with one.
TEST_F(ScriptModulesTest, DataBlockDecodersFindTheirLevelByName) {
  Write("x.dec", "set ModuleType = \"DataBlock Decoder\";\nset OutputType = \"Transfer\";\n");
  Write("y.dec", "set ModuleType = \"DataBlock Decoder\";\nset OutputType = \"Nowhere\";\n");
  auto registry = Registry();
  EXPECT_EQ(dynamic_cast<CDecoderModule*>(registry->FindModule("x", false))->GetLevel(), 3);
  EXPECT_EQ(dynamic_cast<CDecoderModule*>(registry->FindModule("y", false))->GetLevel(), -1);
  EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(ScriptModulesTest, UserScriptsOverrideAndSymlinkedFoldersAreSkipped) {
  Write("Class/hid.dec", "set OutputType = \"Installed\";\n");
  Write("Shared/inc.dec", "set Shared = 1;\n");
  testsupport::TestFolder user, elsewhere;
  fs::create_directories(user / "Scripts/Class");
  std::ofstream(user / "Scripts/Class/hid.dec") << "set OutputType = \"User\";\n";
  std::ofstream(elsewhere / "loop.dec") << "set OutputType = \"Linked\";\n";
  // The link leads to a folder outside Scripts that holds a real script, so a scan that followed
  // links would find the output type "Linked".
  fs::create_directory_symlink(elsewhere.path(), folder_ / "Scripts/Linked");
  services_.userFolder = [&] { return user.path(); };
  auto registry = Registry();
  EXPECT_EQ(registry->FindModule("User", true)->GetRelativePath(), "Class/hid.dec");
  EXPECT_EQ(registry->FindModule("Installed", true), nullptr);
  EXPECT_EQ(registry->FindModule("Linked", true), nullptr);
  // The two are the user's hid.dec and the installed inc.dec; the overridden file and the linked
  // one do not count.
  EXPECT_EQ(registry->GetModules().size(), 2u);
  // The user's file going brings the installed one back.
  fs::remove(user / "Scripts/Class/hid.dec");
  // The installed file was never changed, yet it must be loaded now because nothing hides it any
  // more.
  EXPECT_TRUE(registry->ReloadOutOfDate(false));
  EXPECT_NE(registry->FindModule("Installed", true), nullptr);
  EXPECT_EQ(registry->FindModule("User", true), nullptr);
}

TEST_F(ScriptModulesTest, AParseErrorIsShownOncePerParse) {
  // The semicolon after the return value is missing on purpose.
  Write("bad.dec", "F() { return 1 }\n");
  auto registry = Registry();
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  // Tests that the text starts with these words; what follows them is left open.
  EXPECT_EQ(boxes_.Texts()[0].rfind("Parse Error :\n", 0), 0u);
  // Nothing has changed on disk, so the file is not parsed again and no second box appears.
  registry->ReloadOutOfDate(false);
  EXPECT_EQ(boxes_.Texts().size(), 1u);
  // Still wrong, but a new version of the file: it is parsed again and its error shown again.
  Write("bad.dec", "F() { return 2 }\n");
  registry->ReloadOutOfDate(false);
  EXPECT_EQ(boxes_.Texts().size(), 2u);
}

TEST_F(ScriptModulesTest, MenuTextsAndInputTypes) {
  Write("a.dec", Level("Trans 20", "[\"Transaction\", \"Transfer\"]", "set DecoderDesc = \"Show A\";\n"));
  Write("b.dec", Level("Trans 21", "\"Transfer\""));
  auto registry = Registry();
  auto* a = dynamic_cast<CDecoderModule*>(registry->FindModule("a", false));
  auto* b = dynamic_cast<CDecoderModule*>(registry->FindModule("b", false));
  // DecoderDesc is used as it stands; without it the text is "View " and the output name.
  EXPECT_EQ(a->GetMenuText(), "Show A");
  EXPECT_EQ(b->GetMenuText(), "View Trans 21");
  std::vector<std::string> inputs;
  a->GetInputTypes(inputs);
  // A list of inputs comes back name by name, in the order of the script.
  EXPECT_EQ(inputs, (std::vector<std::string>{"Transaction", "Transfer"}));
  EXPECT_TRUE(a->IsModuleType(1));
  EXPECT_FALSE(a->IsModuleType(2));
}

}  // namespace

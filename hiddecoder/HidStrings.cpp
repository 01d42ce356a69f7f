/*
 * Turns numeric codes from HID requests, descriptors and report items into fixed English words.
 * Dense code sets are arrays indexed by the code, sparse ones are switch statements, and usages
 * have one sorted table per page: the page picks a block, then a binary search finds the usage.
 * There is no changeable state, and the names are string literals that live as long as the
 * library. An unknown code gives null in some lookups and a word such as Reserved or Unknown in
 * others, so check which applies before appending a result to a string.
 */
#include "hiddecoder/HidStrings.h"

#include <algorithm>
#include <iterator>

namespace hiddecoder {

namespace {

// One row of a usage table. Rows must rise by usage without duplicates, because the lookup is a
// binary search. Gaps are fine: page 0x01 jumps from 0x07 to 0x30. In a report listing a Reserved
// row reads the same as a missing one, since UsageText falls back to that word on pages with a
// table, except Button.
struct UsageName {
  // Sixteen bits wide, but UsageText looks up no usage above 255, so a row beyond 0xFF would not
  // show in a listing.
  std::uint16_t usage;
  const char* name;
};

// page 0x01
constexpr UsageName kPage01[] = {
    {0x00, "Undefined"},
    {0x01, "Pointer"},
    {0x02, "Mouse"},
    {0x03, "Reserved"},
    {0x04, "Joystick"},
    {0x05, "Game Pad"},
    {0x06, "Keyboard"},
    {0x07, "Keypad"},
    {0x30, "X"},
    {0x31, "Y"},
    {0x32, "Z"},
    {0x33, "Rx"},
    {0x34, "Ry"},
    {0x35, "Rz"},
    {0x36, "Slider"},
    {0x37, "Dial"},
    {0x38, "Wheel"},
    {0x39, "Hat switch"},
};
// page 0x02
constexpr UsageName kPage02[] = {
    {0x00, "Undefined"},
    {0x01, "Flight Simulation Device"},
    {0x02, "Automobile Simulation Device"},
    {0x03, "Tank Simulation Device"},
    {0x04, "Spaceship Simulation Device"},
    {0x05, "Submarine Simulation Device"},
    {0x06, "Sailing Simulation Device"},
    {0x07, "Motorcycle Simulation Device"},
    {0x08, "Sports Simulation Device"},
    {0x09, "Airplane Simulation Device"},
    {0x0A, "Helicopter Simulation Device"},
    {0x0B, "Magic Carpet Simulation Device"},
    {0x0C, "Bicycle Simulation Device"},
    {0x20, "Flight Control Stick"},
    {0x21, "Flight Stick"},
    {0x22, "Cyclic Control"},
    {0x23, "Cyclic Trim"},
    {0x24, "Flight Yoke"},
    {0x25, "Track Control"},
    {0x26, "Reserved"},
    {0xB0, "Aileron"},
    {0xB1, "Aileron Trim"},
    {0xB2, "Anti-Torque Control"},
    {0xB3, "Autopilot Enable"},
    {0xB4, "Chaff Release"},
    {0xB5, "Collective Control"},
    {0xB6, "Dive Brake"},
    {0xB7, "Electronic Countermeasures"},
    {0xB8, "Elevator"},
    {0xB9, "Elevator Trim"},
    {0xBA, "Rudder"},
    {0xBB, "Throttle"},
    {0xBC, "Flight Communications"},
    {0xBD, "Flare Release"},
    {0xBE, "Landing Gear"},
    {0xBF, "Toe Brake"},
    {0xC0, "Trigger"},
    {0xC1, "Weapons Arm"},
    {0xC2, "Weapons Select"},
    {0xC3, "Wing Flaps"},
    {0xC4, "Accelerator"},
    {0xC5, "Brake"},
    {0xC6, "Clutch"},
    {0xC7, "Shifter"},
    {0xC8, "Steering"},
    {0xC9, "Turret Direction"},
    {0xCA, "Barrel Elevation"},
    {0xCB, "Dive Plane"},
    {0xCC, "Ballast"},
    {0xCD, "Bicycle Crank"},
    {0xCE, "Handle Bars"},
    {0xCF, "Front Brake"},
    {0xD0, "Rear Brake"},
};
// page 0x03
constexpr UsageName kPage03[] = {
    {0x00, "Undefined"},
    {0x01, "Belt"},
    {0x02, "Body Suit"},
    {0x03, "Flexor"},
    {0x04, "Glove"},
    {0x05, "Head Tracker"},
    {0x06, "Head Mounted Display"},
    {0x07, "Hand Tracker"},
    {0x08, "Oculometer"},
    {0x09, "Vest"},
    {0x0A, "Animatronic Device"},
    {0x0B, "Reserved"},
    {0x0C, "Reserved"},
};
// page 0x04
constexpr UsageName kPage04[] = {
    {0x00, "Undefined"},
    {0x01, "Baseball Bat"},
    {0x02, "Golf Club"},
    {0x03, "Rowing Machine"},
    {0x04, "Treadmill"},
    {0x30, "Oar"},
    {0x31, "Slope"},
    {0x32, "Rate"},
    {0x33, "Stick Speed"},
    {0x34, "Stick Face Angle"},
    {0x35, "Stick Heel/Toe"},
    {0x36, "Stick Follow Through"},
    {0x37, "Stick Tempo"},
    {0x38, "Stick Type"},
    {0x39, "Stick Height"},
    {0x3A, "Reserved"},
    {0x3B, "Reserved"},
    {0x3C, "Reserved"},
    {0x3D, "Reserved"},
    {0x3E, "Reserved"},
    {0x3F, "Reserved"},
    {0x40, "Reserved"},
    {0x41, "Reserved"},
    {0x42, "Reserved"},
    {0x43, "Reserved"},
    {0x44, "Reserved"},
    {0x45, "Reserved"},
    {0x46, "Reserved"},
    {0x47, "Reserved"},
    {0x48, "Reserved"},
    {0x49, "Reserved"},
    {0x4A, "Reserved"},
    {0x4B, "Reserved"},
    {0x4C, "Reserved"},
    {0x4D, "Reserved"},
};
// page 0x05
constexpr UsageName kPage05[] = {
    {0x00, "Undefined"},
    {0x01, "3D Game Controller"},
    {0x02, "Pinball Device"},
    {0x03, "Gun Device"},
    {0x04, "Reserved"},
    {0x05, "Reserved"},
    {0x06, "Reserved"},
    {0x07, "Reserved"},
    {0x08, "Reserved"},
    {0x09, "Reserved"},
    {0x10, "Reserved"},
    {0x11, "Reserved"},
    {0x12, "Reserved"},
    {0x13, "Reserved"},
    {0x14, "Reserved"},
    {0x15, "Reserved"},
    {0x16, "Reserved"},
    {0x17, "Reserved"},
    {0x18, "Reserved"},
    {0x19, "Reserved"},
    {0x1A, "Reserved"},
    {0x1B, "Reserved"},
    {0x1C, "Reserved"},
    {0x1D, "Reserved"},
    {0x1E, "Reserved"},
};
// page 0x07
constexpr UsageName kPage07[] = {
    {0x00, "Reserved (no event indicated)"},
    {0x01, "Keyboard ErrorRollOver"},
    {0x02, "Keyboard POSTFail"},
    {0x03, "Keyboard ErrorUndefined"},
    {0x04, "Keyboard a and A"},
    {0x05, "Keyboard b and B"},
    {0x06, "Keyboard c and C"},
    {0x07, "Keyboard d and D"},
    {0x08, "Keyboard e and E"},
    {0x09, "Keyboard f and F"},
    {0x0A, "Keyboard g and G"},
    {0x0B, "Keyboard h and H"},
    {0x0C, "Keyboard i and I"},
    {0x0D, "Keyboard j and J"},
    {0x0E, "Keyboard k and K"},
    {0x0F, "Keyboard l and L"},
    {0x10, "Keyboard m and M"},
    {0x11, "Keyboard n and N"},
    {0x12, "Keyboard o and O"},
    {0x13, "Keyboard p and P"},
    {0x14, "Keyboard q and Q"},
    {0x15, "Keyboard r and R"},
    {0x16, "Keyboard s and S"},
    {0x17, "Keyboard t and T"},
    {0x18, "Keyboard u and U"},
    {0x19, "Keyboard v and V"},
    {0x1A, "Keyboard w and W"},
    {0x1B, "Keyboard x and X"},
    {0x1C, "Keyboard y and Y"},
    {0x1D, "Keyboard z and Z"},
    {0x1E, "Keyboard 1 and !"},
    {0x1F, "Keyboard 2 and @"},
    {0x20, "Keyboard 3 and #"},
    {0x21, "Keyboard 4 and $"},
    {0x22, "Keyboard 5 and %"},
    {0x23, "Keyboard 6 and ^"},
    {0x24, "Keyboard 7 and &"},
    {0x25, "Keyboard 8 and *"},
    {0x26, "Keyboard 9 and ("},
    {0x27, "Keyboard 0 and )"},
    {0x28, "Keyboard Return (ENTER)"},
    {0x29, "Keyboard ESCAPE"},
    {0x2A, "Keyboard DELETE (Backspace)"},
    {0x2B, "Keyboard Tab"},
    {0x2C, "Keyboard Spacebar"},
    {0x2D, "Keyboard - and (underscore)"},
    {0x2E, "Keyboard = and +"},
    {0x2F, "Keyboard [ and {"},
    {0x30, "Keyboard ] and }"},
    {0x31, "Keyboard \\ and |"},
    {0x32, "Keyboard Non-US # and ~"},
    {0x33, "Keyboard ; and :"},
    {0x34, "Keyboard ' and \""},
    {0x35, "Keyboard Grave Accent and Tilde"},
    {0x36, "Keyboard , and <"},
    {0x37, "Keyboard . and >"},
    {0x38, "Keyboard / and ?"},
    {0x39, "Keyboard Caps Lock"},
    {0x3A, "Keyboard F1"},
    {0x3B, "Keyboard F2"},
    {0x3C, "Keyboard F3"},
    {0x3D, "Keyboard F4"},
    {0x3E, "Keyboard F5"},
    {0x3F, "Keyboard F6"},
    {0x40, "Keyboard F7"},
    {0x41, "Keyboard F8"},
    {0x42, "Keyboard F9"},
    {0x43, "Keyboard F10"},
    {0x44, "Keyboard F11"},
    {0x45, "Keyboard F12"},
    {0x46, "Keyboard PrintScreen"},
    {0x47, "Keyboard Scroll Lock"},
    {0x48, "Keyboard Pause"},
    {0x49, "Keyboard Insert"},
    {0x4A, "Keyboard Home"},
    {0x4B, "Keyboard PageUp"},
    {0x4C, "Keyboard Delete Forward"},
    {0x4D, "Keyboard End"},
    {0x4E, "Keyboard PageDown"},
    {0x4F, "Keyboard RightArrow"},
    {0x50, "Keyboard LeftArrow"},
    {0x51, "Keyboard DownArrow"},
    {0x52, "Keyboard UpArrow"},
    {0x53, "Keypad Num Lock and Clear"},
    {0x54, "Keypad /"},
    {0x55, "Keypad *"},
    {0x56, "Keypad -"},
    {0x57, "Keypad +"},
    {0x58, "Keypad ENTER"},
    {0x59, "Keypad 1 and End"},
    {0x5A, "Keypad 2 and Down Arrow"},
    {0x5B, "Keypad 3 and PageDn"},
    {0x5C, "Keypad 4 and Left Arrow"},
    {0x5D, "Keypad 5"},
    {0x5E, "Keypad 6 and Right Arrow"},
    {0x5F, "Keypad 7 and Home"},
    {0x60, "Keypad 8 and Up Arrow"},
    {0x61, "Keypad 9 and PageUp"},
    {0x62, "Keypad 0 and Insert"},
    {0x63, "Keypad . and Delete"},
    {0x64, "Keyboard Non-US \\ and |"},
    {0x65, "Keyboard Application"},
    {0x66, "Keyboard Power"},
    {0x67, "Keypad ="},
    {0x68, "Keyboard F13"},
    {0x69, "Keyboard F14"},
    {0x6A, "Keyboard F15"},
    {0x6B, "Keyboard F16"},
    {0x6C, "Keyboard F17"},
    {0x6D, "Keyboard F18"},
    {0x6E, "Keyboard F19"},
    {0x6F, "Keyboard F20"},
    {0x70, "Keyboard F21"},
    {0x71, "Keyboard F22"},
    {0x72, "Keyboard F23"},
    {0x73, "Keyboard F24"},
    {0x74, "Keyboard Execute"},
    {0x75, "Keyboard Help"},
    {0x76, "Keyboard Menu"},
    {0x77, "Keyboard Select"},
    {0x78, "Keyboard Stop"},
    {0x79, "Keyboard Again"},
    {0x7A, "Keyboard Undo"},
    {0x7B, "Keyboard Cut"},
    {0x7C, "Keyboard Copy"},
    {0x7D, "Keyboard Paste"},
    {0x7E, "Keyboard Find"},
    {0x7F, "Keyboard Mute"},
    {0x80, "Keyboard Volume Up"},
    {0x81, "Keyboard Volume Down"},
    {0x82, "Keyboard Locking Caps Lock"},
    {0x83, "Keyboard Locking Num Lock"},
    {0x84, "Keyboard Locking Scroll Lock"},
    {0x85, "Keypad Comma"},
    {0x86, "Keypad Equal Sign"},
    {0x87, "Keyboard International1"},
    {0x88, "Keyboard International2"},
    {0x89, "Keyboard International3"},
    {0x8A, "Keyboard International4"},
    {0x8B, "Keyboard International5"},
    {0x8C, "Keyboard International6"},
    {0x8D, "Keyboard International7"},
    {0x8E, "Keyboard International8"},
    {0x8F, "Keyboard International9"},
    {0x90, "Keyboard LANG1"},
    {0x91, "Keyboard LANG2"},
    {0x92, "Keyboard LANG3"},
    {0x93, "Keyboard LANG4"},
    {0x94, "Keyboard LANG5"},
    {0x95, "Keyboard LANG6"},
    {0x96, "Keyboard LANG7"},
    {0x97, "Keyboard LANG8"},
    {0x98, "Keyboard LANG9"},
    {0x99, "Keyboard Alternate Erase"},
    {0x9A, "Keyboard SysReq/Attention"},
    {0x9B, "Keyboard Cancel"},
    {0x9C, "Keyboard Clear"},
    {0x9D, "Keyboard Prior"},
    {0x9E, "Keyboard Return"},
    {0x9F, "Keyboard Separator"},
    {0xA0, "Keyboard Out"},
    {0xA1, "Keyboard Oper"},
    {0xA2, "Keyboard Clear/Again"},
    {0xA3, "Keyboard CrSel/Props"},
    {0xA4, "Keyboard ExSel"},
    {0xE0, "Keyboard LeftControl"},
    {0xE1, "Keyboard LeftShift"},
    {0xE2, "Keyboard LeftAlt"},
    {0xE3, "Keyboard Left GUI"},
    {0xE4, "Keyboard RightControl"},
    {0xE5, "Keyboard RightShift"},
    {0xE6, "Keyboard RightAlt"},
    {0xE7, "Keyboard Right GUI"},
};
// page 0x08
constexpr UsageName kPage08[] = {
    {0x00, "Undefined"},
    {0x01, "Num Lock"},
    {0x02, "Caps Lock"},
    {0x03, "Scroll Lock"},
    {0x04, "Compose"},
    {0x05, "Kana"},
    {0x06, "Power"},
    {0x07, "Shift"},
    {0x08, "Do Not Disturb"},
    {0x09, "Mute"},
    {0x0A, "Tone Enable"},
    {0x0B, "High Cut Filter"},
    {0x0C, "Low Cut Filter"},
    {0x0D, "Equalizer Enable"},
    {0x0E, "Sound Field On"},
    {0x0F, "Surround On"},
    {0x10, "Repeat"},
    {0x11, "Stereo"},
    {0x12, "Sampling Rate Detect"},
    {0x13, "Spinning"},
    {0x14, "CAV"},
    {0x15, "CLV"},
    {0x16, "Recording Format Detect"},
    {0x17, "Off-Hook"},
    {0x18, "Ring"},
    {0x19, "Message Waiting"},
    {0x1A, "Data Mode"},
    {0x1B, "Battery Operation"},
    {0x1C, "Battery OK"},
    {0x1D, "Battery Low"},
    {0x1E, "Speaker"},
    {0x1F, "Head Set"},
    {0x20, "Hold"},
    {0x21, "Microphone"},
    {0x22, "Coverage"},
    {0x23, "Night Mode"},
    {0x24, "Send Calls"},
    {0x25, "Call Pickup"},
    {0x26, "Conference"},
    {0x27, "Stand-by"},
    {0x28, "Camera On"},
    {0x29, "Camera Off"},
    {0x2A, "On-Line"},
    {0x2B, "Off-Line"},
    {0x2C, "Busy"},
    {0x2D, "Ready"},
    {0x2E, "Paper-Out"},
    {0x2F, "Paper-Jam"},
    {0x30, "Remote"},
    {0x31, "Forward"},
    {0x32, "Reverse"},
    {0x33, "Stop"},
    {0x34, "Rewind"},
    {0x35, "Fast Forward"},
    {0x36, "Play"},
    {0x37, "Pause"},
    {0x38, "Record"},
    {0x39, "Error"},
};
// page 0x09
constexpr UsageName kPage09[] = {
    {0x00, "No button pressed"},
    {0x01, "Button 1 (primary/trigger)"},
    {0x02, "Button 2 (secondary)"},
    {0x03, "Button 3 (tertiary)"},
};
// page 0x0B
constexpr UsageName kPage0B[] = {
    {0x00, "Undefined"},
    {0x01, "Phone"},
    {0x02, "Answering Machine"},
    {0x03, "Message Controls"},
    {0x20, "Hook Switch"},
    {0x21, "Flash"},
    {0x22, "Feature"},
    {0x23, "Hold"},
    {0x24, "Redial"},
    {0x25, "Transfer"},
    {0x26, "Drop"},
    {0x27, "Park"},
    {0x28, "Forward Calls"},
    {0x29, "Alternate Function"},
    {0x2A, "Line"},
    {0x2B, "Speaker Phone"},
    {0x2C, "Conference"},
    {0x2D, "Ring Enable"},
    {0x2E, "Ring Select"},
    {0x2F, "Phone Mute"},
    {0x30, "Caller ID"},
    {0x31, "Send"},
    {0x32, "Reserved"},
    {0x33, "Reserved"},
    {0x34, "Reserved"},
    {0x35, "Reserved"},
    {0x36, "Reserved"},
    {0x37, "Reserved"},
    {0x80, "Reserved"},
    {0x81, "Reserved"},
    {0x82, "Reserved"},
    {0x83, "Reserved"},
    {0x84, "Reserved"},
    {0x85, "Reserved"},
    {0x86, "Reserved"},
    {0x87, "Reserved"},
    {0x88, "Reserved"},
    {0x89, "Reserved"},
    {0x8A, "Reserved"},
    {0x8B, "Reserved"},
};
// page 0x0C
constexpr UsageName kPage0C[] = {
    {0x00, "Undefined"},
    {0x01, "Consumer Control"},
    {0x02, "Numeric Key Pad"},
    {0x20, "+10"},
    {0x21, "+100"},
    {0x22, "AM/PM"},
    {0x23, "Reserved"},
    {0x24, "Reserved"},
    {0x25, "Reserved"},
    {0x26, "Reserved"},
    {0x27, "Reserved"},
    {0x28, "Reserved"},
    {0x29, "Reserved"},
    {0x2A, "Reserved"},
    {0x2B, "Reserved"},
    {0x2C, "Reserved"},
    {0x2D, "Reserved"},
    {0x2E, "Reserved"},
    {0x2F, "Reserved"},
    {0x30, "Power"},
    {0x31, "Reset"},
    {0x32, "Sleep"},
    {0x33, "Sleep After"},
    {0x34, "Sleep Mode"},
    {0x35, "Illumination"},
    {0x36, "Function Buttons"},
    {0x37, "Reserved"},
    {0x38, "Reserved"},
    {0x39, "Reserved"},
    {0x3A, "Reserved"},
    {0x3B, "Reserved"},
    {0x3C, "Reserved"},
    {0x3D, "Reserved"},
    {0x3E, "Reserved"},
    {0x3F, "Reserved"},
    {0x40, "Menu"},
    {0x41, "Menu Pick"},
    {0x42, "Menu Up"},
    {0x43, "Menu Down"},
    {0x44, "Menu Left"},
    {0x45, "Menu Right"},
    {0x46, "Menu Escape"},
    {0x47, "Menu Value Increase"},
    {0x48, "Menu Value Decrease"},
    {0x49, "Reserved"},
    {0x4A, "Reserved"},
    {0x4B, "Reserved"},
    {0x4C, "Reserved"},
    {0x4D, "Reserved"},
    {0x4E, "Reserved"},
    {0x4F, "Reserved"},
    {0x50, "Reserved"},
    {0x51, "Reserved"},
    {0x52, "Reserved"},
    {0x53, "Reserved"},
    {0x54, "Reserved"},
    {0x55, "Reserved"},
    {0x56, "Reserved"},
    {0x57, "Reserved"},
    {0x58, "Reserved"},
    {0x59, "Reserved"},
    {0x5A, "Reserved"},
    {0x5B, "Reserved"},
    {0x5C, "Reserved"},
    {0x5D, "Reserved"},
    {0x5E, "Reserved"},
    {0x5F, "Reserved"},
    {0x60, "Data On Screen"},
    {0x61, "Closed Caption"},
};
// page 0x14
constexpr UsageName kPage14[] = {
    {0x00, "Undefined"},
    {0x01, "Alphanumeric Display"},
    {0x20, "Display Attributes Report"},
    {0x21, "ASCII Character Set"},
    {0x22, "Data Read Back"},
    {0x23, "Font Read Back"},
    {0x24, "Display Control Report"},
    {0x25, "Clear Display"},
    {0x26, "Display Enable"},
    {0x27, "Screen Saver Delay"},
    {0x28, "Screen Saver Enable"},
    {0x29, "Vertical Scroll"},
    {0x2A, "Horizontal Scroll"},
    {0x2B, "Character Report"},
    {0x2C, "Display Data"},
    {0x2D, "Display Status"},
    {0x2E, "Stat Not Ready"},
    {0x2F, "Stat Ready"},
    {0x30, "Err Not a loadable character"},
    {0x31, "Err Font data cannot be read"},
    {0x32, "Cursor Position Report"},
    {0x33, "Row"},
    {0x34, "Column"},
    {0x35, "Rows"},
    {0x36, "Columns"},
    {0x37, "Cursor Pixel Positioning"},
    {0x38, "Cursor Mode"},
    {0x39, "Cursor Enable"},
    {0x3A, "Cursor Blink"},
    {0x3B, "Font Report"},
    {0x3C, "Font Data"},
    {0x3D, "Character Width"},
    {0x3E, "Character Height"},
};
// page 0x80
constexpr UsageName kPage80[] = {
    {0x00, "Reserved"},
    {0x01, "Monitor Control"},
    {0x02, "EDID Information"},
    {0x03, "VDIF Information"},
    {0x04, "VESA Version"},
    {0x05, "Reserved"},
    {0x06, "Reserved"},
    {0x07, "Reserved"},
    {0x08, "Reserved"},
    {0x09, "Reserved"},
    {0x0A, "Reserved"},
    {0x0B, "Reserved"},
    {0x0C, "Reserved"},
};
// page 0x82
constexpr UsageName kPage82[] = {
    {0x00, "Reserved"},
    {0x10, "Brightness"},
    {0x12, "Contrast"},
    {0x16, "Red Video Gain"},
    {0x18, "Green Video Gain"},
    {0x1A, "Blue Video Gain"},
    {0x1C, "Focus"},
    {0x20, "Horizontal Position"},
    {0x22, "Horizontal Size"},
    {0x24, "Horizontal Pincushion"},
    {0x26, "Horizontal Pincushion Balance"},
    {0x28, "Horizontal Misconvergence"},
    {0x2A, "Horizontal Linearity"},
    {0x2C, "Horizontal Linearity Balance"},
    {0x30, "Vertical Position"},
    {0x32, "Vertical Size"},
    {0x34, "Vertical Pincushion"},
    {0x36, "Vertical Pincushion Balance"},
    {0x38, "Vertical Misconvergence"},
    {0x3A, "Vertical Linearity"},
    {0x3C, "Vertical Linearity Balance"},
    {0x40, "Parallelogram Distortion (Key Balance)"},
    {0x42, "Trapezoidal Distortion (Key)"},
    {0x44, "Tilt (Rotation)"},
    {0x46, "Top Corner Distortion Control"},
    {0x48, "Top Corner Distortion Balance"},
    {0x4A, "Bottom Corner Distortion Control"},
    {0x4C, "Bottom Corner Distortion Balance"},
    {0x56, "Horizontal Moire"},
    {0x58, "Vertical Moire"},
    {0x5E, "Input Level Select"},
    {0x60, "Input Source Select"},
    {0x62, "Reserved"},
    {0x6C, "Red Video Black Level"},
    {0x6E, "Green Video Black Level"},
    {0x70, "Blue Video Black Level"},
};
// page 0x83
constexpr UsageName kPage83[] = {
    {0x00, "Reserved"},
    {0x01, "Settings"},
    {0x02, "Degauss"},
};

// Ties a page number to its table as a half-open range: end points one past the last row and must
// not be read.
struct UsageBlock {
  unsigned page;
  const UsageName* begin;
  const UsageName* end;
};

// BLOCK pastes its hex digits into both the number and the table's name, so BLOCK(0B) means page
// 0x0B, which is 11, and kPage0B. A new page needs its table and an entry here; its title comes
// separately from PageName. The order of entries is free, because FindBlock compares them one by
// one.
constexpr UsageBlock kUsageBlocks[] = {
#define BLOCK(p) {0x##p, std::begin(kPage##p), std::end(kPage##p)}
    BLOCK(01), BLOCK(02), BLOCK(03), BLOCK(04), BLOCK(05), BLOCK(07), BLOCK(08),
    BLOCK(09), BLOCK(0B), BLOCK(0C), BLOCK(14), BLOCK(80), BLOCK(82), BLOCK(83),
#undef BLOCK
};

// Returns the block of a page, or null when the page has no table, as for page 6. The pointer
// refers to constant data, so callers can keep it.
const UsageBlock* FindBlock(unsigned page) {
  for (const UsageBlock& block : kUsageBlocks)
    if (block.page == page) return &block;
  return nullptr;
}

}  // namespace

// Names a HID class request from its number: 9 gives SET_REPORT, while 0 and 12 give null. Numbers
// 4 to 8 give the word Reserved, which is a non-null name, so a caller that tests for null treats
// them as known.
const char* RequestName(int request) {
  // The position is the request number, so slot 0 holds a filler and the unused numbers need their
  // own entries to keep SET_REPORT at 9. The bound 11 in the check below has to follow the table
  // if it grows.
  static constexpr const char* kNames[] = {
      nullptr,    "GET_REPORT", "GET_IDLE",  "GET_PROTOCOL", "Reserved",     "Reserved",
      "Reserved", "Reserved",   "Reserved",  "SET_REPORT",   "SET_IDLE",     "SET_PROTOCOL"};
  if (request < 1 || request > 11) return nullptr;
  return kNames[request];
}

// Names a short item from its prefix byte with the two size bits cleared; ShortItem masks with
// 0xFC first, so 0x05 and 0x06 both arrive as 0x04 and give Usage Page. An unmasked prefix would
// miss its case and yield null. The codes repeat the enum in the report lister, so a new item
// needs a name here and, if its value should be shown, a case there.
const char* ItemName(std::uint8_t prefixWithoutSize) {
  switch (prefixWithoutSize) {
    case 0x00: return "Reserved";
    // Bits 2 and 3 of a code give the item's type under the HID standard: codes ending in 4 are
    // global, those ending in 8 local, and those ending in 0 from 0x80 on main items.
    case 0x04: return "Usage Page";
    case 0x08: return "Usage";
    case 0x14: return "Logical Minimum";
    case 0x18: return "Usage Minimum";
    case 0x24: return "Logical Maximum";
    case 0x28: return "Usage Maximum";
    case 0x34: return "Physical Minimum";
    case 0x38: return "Designator Index";
    case 0x44: return "Physical Maximum";
    case 0x48: return "Designator Minimum";
    case 0x54: return "Unit Exponent";
    case 0x58: return "Designator Maximum";
    case 0x64: return "Unit";
    case 0x74: return "Report Size";
    case 0x78: return "String Index";
    case 0x80: return "Input";
    case 0x84: return "Report ID";
    case 0x88: return "String Minimum";
    case 0x90: return "Output";
    case 0x94: return "Report Count";
    case 0x98: return "String Maximum";
    case 0xA0: return "Collection";
    case 0xA4: return "Push";
    case 0xA8: return "Set Delimiter";
    case 0xB0: return "Feature";
    case 0xB4: return "Pop";
    case 0xC0: return "End Collection";
    // Codes in the gaps, such as 0x0C or 0x68, have no name; the lister then writes Reserved with
    // the item's bytes and does not interpret its data.
    default: return nullptr;
  }
}

// Gives a usage page its title: the low pages by position in a table, the scattered higher ones by
// a switch. Null means no title, for example pages 16 to 19, and ShortItem puts Reserved in its
// place. Having a title doesn't mean having usages: page 13, Digitizer, is named here but has no
// block in kUsageBlocks, so its usages are listed as Reserved.
const char* PageName(unsigned page) {
  static constexpr const char* kLow[] = {
      "Undefined", "Generic Desktop Control", "Simulation Control", "VR Control",
      "Sport Control", "Game Control", "Reserved", "Keyboard/Keypad Keys", "LED", "Button",
      "Ordinal", "Telephony", "Consumer", "Digitizer", "Bar Code Scanner", "Point of Sale"};
  if (page < std::size(kLow)) return kLow[page];
  switch (page) {
    // These page numbers are decimal, whereas the usage tables use hex: 20 is page 0x14, 128 is
    // 0x80 and 130 is 0x82.
    case 20: return "Alphanumeric Display";
    case 126: return "LongItem";
    case 128: return "USB Monitor";
    case 129: return "USB Enumerated Values";
    case 130: return "VESA Virtual Controls";
    case 131: return "VESA Command";
    case 132: return "Power Page 1";
    case 133: return "Power Page 2";
    case 134: return "Power Page 3";
    case 135: return "Power Page 4";
    default: return nullptr;
  }
}

// Tells whether a page has a usage table. UsageText asks this before it looks up a usage, so the
// Button fallback is reached because page 9 has a block; without BLOCK(09), usage 5 would be
// listed as Reserved rather than Button 5.
bool PageHasUsages(unsigned page) { return FindBlock(page) != nullptr; }

// Finds a usage's name within its page, or null when the page has no table or the table no such
// row. For page 1, usage 0x30 gives X. Usage 0x08 falls in the gap after 0x07: the search stops at
// the 0x30 row, which isn't equal, and the result is null.
const char* UsageName(unsigned page, unsigned usage) {
  const UsageBlock* block = FindBlock(page);
  if (!block) return nullptr;
  // Stops at the first row whose usage isn't below the one sought, which works for rows in rising
  // order. The comparator writes struct UsageName because the plain name is also this function's;
  // the keyword picks the row type.
  const auto* found = std::lower_bound(block->begin, block->end, usage,
                                       [](const struct UsageName& entry, unsigned value) {
                                         return entry.usage < value;
                                       });
  // The end test has to come first: for page 0x83 and usage 0x10 no row is large enough, so found
  // is the end pointer and must not be read.
  if (found == block->end || found->usage != usage) return nullptr;
  return found->name;
}

// Gives the word for one flag bit of an Input, Output or Feature value. Bits 0 to 2 have a word
// for either state, such as Constant or Data for bit 0. Bits 3 to 8 have a word just when set;
// when clear they give null, and FlagWords leaves them out.
const char* MainFlagWord(int bit, bool set) {
  // The position is the bit number. Bit 8 lies in the second data byte, so Buffered Bytes can't
  // appear for an item with one data byte; 0x0102 lists Data, Variable, Absolute, Buffered Bytes.
  static constexpr const char* kSet[] = {"Constant",     "Variable",   "Relative",
                                         "Wrap",         "Nonlinear",  "No Preferred",
                                         "Null State",   "Volatile",   "Buffered Bytes"};
  static constexpr const char* kClear[] = {"Data", "Array", "Absolute"};
  if (bit < 0 || bit > 8) return nullptr;
  if (set) return kSet[bit];
  return bit < 3 ? kClear[bit] : nullptr;
}

// Names collection types 0 to 2 and gives null above that. ShortItem calls it just for these
// values and itself chooses Reserved or Vendor for larger ones, so a name added here won't appear
// until the limit in ShortItem is raised too.
const char* CollectionTypeName(unsigned type) {
  static constexpr const char* kNames[] = {"Physical", "Application", "Logical"};
  return type < std::size(kNames) ? kNames[type] : nullptr;
}

// Names the body part of a physical descriptor's designator or of a Designator Index item. Codes 0
// to 39 have names, so 5 gives Ear and 40 gives null. Both callers test for null and write
// Reserved, which they must do before using the text, as a null pointer can't go into a
// std::string.
const char* DesignatorName(unsigned designator) {
  static constexpr const char* kNames[] = {
      "None",          "Hand",         "Eyeball",     "Eyebrow",     "Eyelid",
      "Ear",           "Nose",         "Mouth",       "Upper Lip",   "Lower Lip",
      "Jaw",           "Neck",         "Upper Arm",   "Elbow",       "Forearm",
      "Wrist",         "Palm",         "Thumb",       "Index Finger", "Middle Finger",
      "Ring Finger",   "Little Finger", "Head",       "Shoulder",    "Hip",
      "Waist",         "Thigh",        "Knee",        "Calf",        "Ankle",
      "Foot",          "Heel",         "Ball of Foot", "Big Toe",    "Second Toe",
      "Third Toe",     "Fourth Toe",   "Fifth Toe",   "Brow",        "Cheek"};
  return designator < std::size(kNames) ? kNames[designator] : nullptr;
}

// Names the country code at offset 4 of the HID descriptor. Codes 0 to 32 are known: 0 is Not
// Localized, a proper answer rather than a missing one, 15 is Japan and 32 is UK. From 33 on the
// result is null, and FormatHidDescriptorField writes Reserved.
const char* CountryName(unsigned code) {
  static constexpr const char* kNames[] = {
      "Not Localized", "Arabic",         "Belgian",        "Canadian-Bilingual",
      "Canadian-French", "Czech Republic", "Danish",       "Finnish",
      "French",        "German",         "Greek",          "Hebrew",
      "Hungary",       "International",  "Italian",        "Japan",
      "Korean",        "Latin American", "Netherlands/Dutch", "Norwegian",
      "Persian(Farsi)", "Poland",        "Portuguese",     "Russia",
      "Slovakia",      "Spanish",        "Swedish",        "Swiss/French",
      "Swiss/German",  "Switzerland",    "Taiwan",         "Turkish",
      "UK"};
  return code < std::size(kNames) ? kNames[code] : nullptr;
}

// Names the bias in the top three bits of a physical descriptor set's first byte. Three bits reach
// 7 while the table ends at 4, so 5 to 7 give Reserved. The result isn't null for any input, and
// FormatPhysicalDescriptor relies on that by appending it unchecked.
const char* BiasName(unsigned bias) {
  static constexpr const char* kNames[] = {"Not Applicable", "Right Hand", "Left Hand",
                                           "Both hands", "Either Hands"};
  return bias < std::size(kNames) ? kNames[bias] : "Reserved";
}

// Names the qualifier in the top three bits of a pair's second byte; the low five are the effort,
// so 0x25 is Right with effort 5. Values 6 and 7 give Reserved, not null, and the caller measures
// and appends the text without a test.
const char* QualifierName(unsigned qualifier) {
  static constexpr const char* kNames[] = {"Not Applicable", "Right", "Left",
                                           "Both", "Either", "Center"};
  return qualifier < std::size(kNames) ? kNames[qualifier] : "Reserved";
}

// Names the type byte of the HID descriptor and of the class descriptors it lists. It has no null
// result: another type, say 0x24, gives Unknown, which FormatHidDescriptorField can join to its
// text directly.
const char* HidDescriptorTypeName(unsigned type) {
  switch (type) {
    case 0x21: return "HID";
    case 0x22: return "Report";
    case 0x23: return "Physical";
    default: return "Unknown";
  }
}

// Names the unit for one nibble of a HID unit value in one of four measuring systems. System 1
// with nibble 1 gives Centimeter, system 3 with nibble 4 gives Fahrenheit. A system outside 1 to 4
// or a nibble outside 1 to 7 gives null, whereas nibble 7 in a valid system gives the word
// Reserved, so a caller has both outcomes to handle.
const char* UnitName(unsigned system, unsigned nibble) {
  // One row per system, one column per nibble from 1 to 6. The first two rows differ just in the
  // first column, length against angle, and so do the last two.
  static constexpr const char* kNames[4][6] = {
      {"Centimeter", "Gram", "Seconds", "Kelvin", "Ampere", "Candela"},
      {"Radians", "Gram", "Seconds", "Kelvin", "Ampere", "Candela"},
      {"Inch", "Slug", "Seconds", "Fahrenheit", "Ampere", "Candela"},
      {"Degrees", "Slug", "Seconds", "Fahrenheit", "Ampere", "Candela"}};
  // Refuses 0 for both arguments, because they are unsigned and subtracting 1 below would wrap
  // round to a huge index.
  if (system < 1 || system > 4 || nibble < 1 || nibble > 7) return nullptr;
  // Has to be settled before the table is read: a row has six entries, and nibble 7 would index
  // one past them.
  if (nibble == 7) return "Reserved";
  return kNames[system - 1][nibble - 1];
}

}  // namespace hiddecoder

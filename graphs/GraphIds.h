// Numbers the graph engine shares with its windows: value-type ids, drawing
// styles and their masks, frame ids and profile sections. Defined once here;
// every user names them. The graph frame's window message is in
// trace/WindowMessageIds.h, its command ids in documents/CommandIds.h.
#pragma once

#include <cstdint>

// Value types that builders name for their axes.
constexpr int kValueTypeTime = 1;         // trace time, base unit ns
constexpr int kValueTypeBitLength = 2;    // length in bits
constexpr int kValueTypeByteLength = 3;   // length in bytes
constexpr int kValueTypePercent = 4;      // hundredths of a percent
constexpr int kValueTypeTransaction = 5;  // transaction index

// Drawing styles of a graph.
constexpr int kStyleBarsMultiColor = 0;
constexpr int kStyleBarsSingleColor = 1;
constexpr int kStyleLine = 2;
constexpr int kStyleSmallDots = 3;
constexpr int kStyleLargeDots = 4;
constexpr int kStyleArea = 5;
constexpr int kStyleEvents = 6;
constexpr int kStyleThickLine = 8;

// Masks of the styles a builder allows (GetSupportedStyles).
constexpr std::uint32_t kStyleMaskBarsMultiColor = 0x1;
constexpr std::uint32_t kStyleMaskBarsSingleColor = 0x2;
constexpr std::uint32_t kStyleMaskLine = 0x4;
constexpr std::uint32_t kStyleMaskSmallDots = 0x10;
constexpr std::uint32_t kStyleMaskLargeDots = 0x20;
constexpr std::uint32_t kStyleMaskArea = 0x40;
constexpr std::uint32_t kStyleMaskEvents = 0x80;
constexpr std::uint32_t kStyleMaskThickLine = 0x100;

// Frame ids and profile sections that creators give graph frames.
constexpr int kTraceGraphFrameId = 59444;
constexpr int kRealTimeGraphFrameId = 59448;
constexpr const char* kTraceGraphProfileSection = "BU";

// The smallest positive normalised double: the current selection's "none".
constexpr double kNoSelection = 2.2250738585072014e-308;

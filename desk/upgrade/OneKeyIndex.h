#pragma once
// Positions of the components in the one-key status list (PraxaServer's firmware slot order
// minus one, J7 and the boost board after it) and in PraxaServer's XML result list.
namespace OneKeyIndex {

constexpr int kFWUniIO = 0;  // also the small cabinet's IO board
constexpr int kFWMainCtrl = 1;
constexpr int kFWFeedback = 2;
constexpr int kFWSafeIOB = 3;
constexpr int kFWSafeIO = 4;
constexpr int kFWJ1 = 5;  // J1..J6: 5..10
constexpr int kFWJ6 = 10;
constexpr int kFWTerminal = 11;
constexpr int kFWJ7 = 12;  // 7-axis arms
constexpr int kFWBoost = 13;

constexpr int kXMLUniIO = 0;
constexpr int kXMLSafeIO = 1;
constexpr int kXMLJ1 = 2;  // J1..J6: 2..7
constexpr int kXMLTerminal = 8;
constexpr int kXMLJ7 = 9;

// Indices a failure count is kept for.
constexpr int kCountedIndices = 20;

} // namespace OneKeyIndex

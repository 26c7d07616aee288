// The explorer window's section of the project desktop file.
#pragma once

inline constexpr const char* sDesktopSection = "Arbolyn";

// Read first on loading: unless it is true, the other values are ignored.
inline constexpr const char* ivCreate = "Create";
inline constexpr const char* ivVisible = "Visible";
inline constexpr const char* ivState = "State";
inline constexpr const char* ivLeft = "Left";
inline constexpr const char* ivTop = "Top";
inline constexpr const char* ivWidth = "Width";
inline constexpr const char* ivHeight = "Height";
// This corner is written only for a minimized or maximized window, the size below only for a
// maximized one.
inline constexpr const char* ivMaxLeft = "MaxLeft";
inline constexpr const char* ivMaxTop = "MaxTop";
inline constexpr const char* ivMaxWidth = "MaxWidth";
inline constexpr const char* ivMaxHeight = "MaxHeight";

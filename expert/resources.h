// The add-in's resource strings, looked up by id in its own string table.
#pragma once

constexpr int sMenuItemCaption = 1;
constexpr int sExpertName = 2;
constexpr int sFileNotLoaded = 3;

// The page's files, embedded into the program when it is built (see
// embed_assets.cmake), so that the box serves them without a folder to install
// and nothing is fetched from elsewhere.
#pragma once

#include <span>
#include <string_view>

struct WebAsset {
  std::string_view path;          // "/index.html"
  std::string_view content_type;  // "text/html; charset=utf-8"
  std::string_view body;
};

std::span<const WebAsset> web_assets();

// The asset served for a request target ("/" is "/index.html"); nullptr when none.
const WebAsset* find_web_asset(std::string_view target);

/*
 * Finds the embedded asset for a request target, dropping any query string first.
 */
#include "webview/web_assets.h"

const WebAsset* find_web_asset(std::string_view target) {
  target = target.substr(0, target.find('?'));
  if (target == "/") target = "/index.html";
  for (const WebAsset& asset : web_assets())
    if (asset.path == target) return &asset;
  return nullptr;
}

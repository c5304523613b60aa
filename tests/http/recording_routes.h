// Test double: catalogue, picture and print handlers that record their calls
// (thread-safe: the server calls them on its connection queue while the test
// thread reads them) and answer with fixed texts.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "route/route_handlers.h"

namespace tessavo::testing {

class RecordingRoutes : public CatalogueRoutes, public PictureRoutes, public PrintRoutes {
 public:
  // Calls so far, as "name(argument)"; bodies are recorded whole.
  std::vector<std::string> calls() const {
    // The list is returned as a copy, so the caller can compare it while the server goes on
    // recording.
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Text answered by the generic-group list route (non-ASCII by default).
  void setGenericText(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    genericText_ = std::move(text);
  }
  // These count runs of the functions handed out by takePrintRun and takeSave, not the calls that
  // hand them out.
  std::atomic<int> printRuns{0};
  std::atomic<int> saves{0};

  ReplyText getDataFolder() override { return note("getDataFolder", "/data/folder"); }
  void createTableData() override { note("createTableData", ""); }
  bool lacksProductCodes() override { return false; }
  ReplyText getSVG(const std::string& p) override { return note("getSVG(" + p + ")", "svg"); }
  ReplyText list(bool sizes) override { return note(sizes ? "sizes" : "categories", "list"); }
  ReplyText srch(const std::string& p) override { return note("srch(" + p + ")", "search"); }
  ReplyText getDetail(const std::string& p) override { return note("getDetail(" + p + ")", "detail"); }
  ReplyText getRecent(const std::string& p) override { return note("getRecent(" + p + ")", "recent"); }
  void setLog(const std::string& p) override { note("setLog(" + p + ")", ""); }

  // The optional argument of the list and image routes is dropped; they are recorded by bare name.
  ReplyText topLevelList(const std::optional<std::string>&) override { return note("topLevelList", "t"); }
  ReplyText topLevelImages(const std::optional<std::string>&) override { return note("topLevelImages", "t"); }
  ReplyText subLevelList(const std::optional<std::string>&) override { return note("subLevelList", "s"); }
  ReplyText subLevelImages(const std::optional<std::string>&) override { return note("subLevelImages", "s"); }
  ReplyText genericBacklist(const std::optional<std::string>&) override { return note("genericBacklist", "g"); }
  ReplyText genericList(const std::optional<std::string>&) override {
    std::string text;
    {
      // The text is copied in a scope of its own because note() locks the same non-recursive
      // mutex; calling it with the lock held would deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      text = genericText_;
    }
    return note("genericList", text);
  }
  ReplyText genericImages(bool, const std::optional<std::string>&) override { return note("genericImages", "g"); }
  void historyImportData(const std::string& p) override { note("historyImportData(" + p + ")", ""); }
  ReplyText historyImages(const std::string& p) override { return note("historyImages(" + p + ")", "h"); }

  void printInit(const std::string& body, const PanelRequest&) override { note("printInit(" + body + ")", ""); }
  void printAdd(const std::string& body, const PanelRequest&) override {
    note("printAdd(" + std::to_string(body.size()) + ")", "");
  }
  bool keepSaveFile(const std::string& path, std::string body) override {
    note("keepSaveFile(" + path + "," + body + ")", "");
    return true;
  }
  std::function<void()> takePrintRun(const PanelRequest&) override {
    note("takePrintRun", "");
    return [this] { ++printRuns; };
  }
  std::function<void()> takeSave(const PanelRequest&) override {
    note("takeSave", "");
    return [this] { ++saves; };
  }

 private:
  ReplyText note(std::string call, std::string answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
    return answer;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  // Twelve bytes but seven characters, so a length counted in characters would differ from one
  // counted in bytes.
  std::string genericText_ = "\xE7\xB4\xA0\xE6\x9D\x90 gr\xC3\xBC\x6E";  // "素材 grün"
};

}  // namespace tessavo::testing

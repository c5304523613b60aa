// Print jobs and project saving: the print and save intake of the
// dispatcher and the print run and save that follow on the main loop.
//
// The intake calls (PrintRoutes) run on the connection queue; startPrint,
// printData, printInfo and saveTsFile run on the main loop. The job fields
// (width, height, printNumber, pages, printIndex, and the first part
// of the job the no-panel modes may not act for) and the save fields
// (the project file's name and bytes) are shared by both and guarded by one mutex. What a
// print run or a save works on is handed over when its request's reply has
// been queued (takePrintRun, takeSave), so later requests cannot change it;
// takeSave takes the save fields over, so a project's bytes are freed once
// its save has run. The settings store and the main loop it is given must
// outlive it; the main-loop calls assert that they run on that loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_loop.h"
#include "platform/mutex.h"
#include "platform/print_system.h"
#include "platform/settings.h"
#include "platform/thread_annotations.h"
#include "platform/worker_pool.h"
#include "print/png_encoder.h"
#include "route/route_handlers.h"

namespace tessavo {

// Log line of a cancelled save.
inline constexpr const char* kSaveCancelledLine = "Cancel button was pressed.";
// MIME type of the pages sent to the printer.
inline constexpr const char* kPageMimeType = "image/png";

class PrintService : public PrintRoutes {
 public:
  // One page image: its bytes as received (PNG or JPEG, up to the image's
  // end), shared, never changed. A job's pages are bounded (print_limits.h).
  using Page = std::shared_ptr<const std::string>;

  // What one print run works on, handed over from the job fields.
  struct PrintRun {
    uint64_t job = 0;  // which job start the pages belong to
    int64_t width = 0;
    int64_t height = 0;
    int64_t printNumber = 0;
    std::vector<Page> pages;
    size_t printIndex = 0;
    PanelRequest request = PanelRequest::trusted();  // the "/print/end" the panel answers
  };

  // Reads its panel, printer and job-limit settings from `settings`; its
  // print runs and saves run on `mainLoop`.
  PrintService(const Settings& settings, const MainLoop& mainLoop) : settings_(settings), mainLoop_(mainLoop) {}
  PrintService(const PrintService&) = delete;
  PrintService& operator=(const PrintService&) = delete;

  // PrintRoutes (connection queue).
  void printInit(const std::string& body, const PanelRequest& request) override;
  void printAdd(const std::string& body, const PanelRequest& request) override;
  bool keepSaveFile(const std::string& path, std::string body) override;
  // The run's panel is put up for `request`, unless a start or page request
  // of the job was one the no-panel modes may not act for: then for the
  // first such one, so that "confirm" prints no page it did not vouch for.
  std::function<void()> takePrintRun(const PanelRequest& request) override;
  std::function<void()> takeSave(const PanelRequest& request) override;

  // The print run over `run` (main loop): the print panel, then each page
  // from the job's printIndex on. Afterwards the job's printIndex is the
  // number of pages printed up to, unless a newer job has started meanwhile.
  void startPrint(const PrintRun& run);

  // Prints one page (main loop); failures are logged, never reported.
  void printData(const std::string& page);

  // The print info of the current run, created with the defaults when there
  // is none (main loop).
  PrintInfo& printInfo();

  // The save panel for `name` and `request`, then an atomic write of `data`
  // where the user chose (main loop).
  void saveTsFile(const std::string& name, const std::string& data,
                  const PanelRequest& request = PanelRequest::trusted());

  // The proposed file name of a "/savets/save" path: the text of its query
  // (after the first "?") after the first "name=", or after the first "="
  // when there is no "name=", up to the next "=" as sent (a name holding
  // "=" is proposed up to it) or the end, decoded once as a browser encodes
  // it ("?" and "%3D" are part of the name; a "%" not followed by two
  // hexadecimal digits stays "%"). Absent when the path names no file: no
  // "?", no "=" after it, or a name that is no UTF-8 text.
  static std::optional<std::string> saveNameFromPath(const std::string& path);

  // Snapshot of the job fields for tests.
  PrintRun jobForTest() const;

 private:
  void choosePaper(PrintInfo& info, int64_t width, int64_t height);
  // Keeps `request` as the job's refusal when it is the first start or page
  // request ("part") of the job the no-panel modes may not act for.
  void noteJobPart(const PanelRequest& request, const char* part) REQUIRES(mutex_);

  const Settings& settings_;
  const MainLoop& mainLoop_;
  mutable Mutex mutex_;  // guards the job and save fields below
  uint64_t job_ GUARDED_BY(mutex_) = 0;
  int64_t width_ GUARDED_BY(mutex_) = 0;
  int64_t height_ GUARDED_BY(mutex_) = 0;
  int64_t printNumber_ GUARDED_BY(mutex_) = 0;
  std::vector<Page> pages_ GUARDED_BY(mutex_);
  uint64_t jobBytes_ GUARDED_BY(mutex_) = 0;  // bytes of pages_
  size_t printIndex_ GUARDED_BY(mutex_) = 0;
  // The first start or page request of the job that the no-panel modes may
  // not act for; absent while every one so far may.
  std::optional<PanelRequest> jobRefusal_ GUARDED_BY(mutex_);
  std::string projectFileName_ GUARDED_BY(mutex_);
  // The last save request's bytes until takeSave takes them over. Absent
  // once taken, or when they could not be kept (out of memory); takeSave
  // then gives no work.
  std::shared_ptr<const std::string> projectFileBytes_ GUARDED_BY(mutex_) = std::make_shared<const std::string>();

  std::optional<PrintInfo> printInfo_;  // on mainLoop_ only
  // The PNG encoder's threads for the pages printed; they start with the first page.
  WorkerPool pngWorkers_{"png-encode", kPngEncoderThreads};
};

}  // namespace tessavo

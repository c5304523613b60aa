#include "sync/paper_picture_walk.h"

#include <cassert>

#include "platform/log.h"
#include "sync/paper_pictures.h"

namespace tessavo {
namespace {

constexpr int64_t kFieldCount = static_cast<int64_t>(kPaperPictureFieldCount);
constexpr int64_t kOptionalFieldCount = static_cast<int64_t>(kOptionalPictureFieldCount);

}  // namespace

PaperPictureWalk::PaperPictureWalk(const RecordList& papers, Fetch fetch, Keep keep)
    : papers_(papers), fetch_(std::move(fetch)), keep_(std::move(keep)) {
  assert(fetch_ && keep_);
}

PaperPictureWalk::Position PaperPictureWalk::position() {
  MutexLock lock(mutex_);
  return {records_, record_};
}

void PaperPictureWalk::reset() {
  MutexLock lock(mutex_);
  records_ = 0;
  record_ = 0;
  field_ = 0;
}

PaperPictureWalk::Step PaperPictureWalk::begin() {
  {
    MutexLock lock(mutex_);
    records_ = static_cast<int64_t>(papers_.size());
    record_ = -1;
    field_ = -1;
  }
  emptyFields_ = 0;
  return step(nullptr);
}

PaperPictureWalk::Step PaperPictureWalk::onPicture(const std::string* data) {
  if (!data) logLine("Paper picture could not be fetched; skipped");
  return step(data);
}

void PaperPictureWalk::moveTo(int64_t record, int64_t field) {
  MutexLock lock(mutex_);
  record_ = record;
  field_ = field;
}

PaperPictureWalk::Step PaperPictureWalk::step(const std::string* data) {
  int64_t record = 0;
  int64_t field = 0;
  {
    MutexLock lock(mutex_);
    record = record_;
    field = field_;
  }
  const auto size = static_cast<int64_t>(papers_.size());
  if (data && record >= 0 && record < size && field >= 0 && field < kFieldCount &&
      !keep_(std::string(pictureFieldValue(papers_[record], static_cast<size_t>(field))), *data)) {
    MutexLock lock(mutex_);
    record_ = records_;
    return Step::kStopped;
  }
  for (;;) {
    if (field >= kFieldCount - 1) {
      field = 0;
      ++record;
    } else {
      ++field;
    }
    if (record == -1) record = 0;
    if (record >= size) {
      moveTo(record, field);
      if (emptyFields_ > 0) {
        logFormat("Paper pictures: %ld empty picture fields skipped", static_cast<long>(emptyFields_));
        emptyFields_ = 0;
      }
      return Step::kEnded;
    }
    const Record& paper = papers_[record];
    while (field < kOptionalFieldCount && !pictureFieldValue(paper, static_cast<size_t>(field)).starts_with("/")) {
      ++field;
    }
    moveTo(record, field);
    const std::string_view value = pictureFieldValue(paper, static_cast<size_t>(field));
    if (value.empty()) {
      ++emptyFields_;  // an always-fetched field without a path: nothing to fetch
      continue;
    }
    if (!fetchablePicturePath(value)) continue;  // logged; nothing to fetch or store
    fetch_(std::string(value));
    return Step::kAsked;
  }
}

}  // namespace tessavo

// The temporary file a downloaded reply is written into.
//
// A ReplyFile is created empty (mode 0600) under a name of its own in a given
// folder, is written by curlGetToFile while the reply arrives, and is removed
// when it goes out of scope unless its owner has moved it to its final place
// with moveTo. Stale reply files of a process that was killed mid-download
// carry kReplyFilePrefix and may be removed by whoever owns the folder. Not
// thread-safe; one owner at a time (movable).
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace tessavo {

// Beginning of a reply file's name (mkstemp adds six characters).
inline constexpr const char* kReplyFilePrefix = ".tessavo-download-";

class ReplyFile {
 public:
  // A new empty file in `folder`; an I/O error naming the folder and the
  // system's reason when it cannot be created.
  static Result<ReplyFile> create(const std::string& folder);

  ReplyFile(ReplyFile&& other) noexcept;
  ReplyFile& operator=(ReplyFile&& other) noexcept;
  ReplyFile(const ReplyFile&) = delete;
  ReplyFile& operator=(const ReplyFile&) = delete;
  ~ReplyFile();

  const std::string& path() const { return path_; }
  // The open descriptor while the reply is written; -1 after finishWriting.
  int fd() const { return fd_; }
  // Bytes of the reply body (set by the writer).
  std::uint64_t size() const { return size_; }
  void setSize(std::uint64_t size) { size_ = size; }
  // Gives the file `mode`, flushes it to disk and closes the descriptor (also
  // when a step fails); an I/O error naming the step that failed otherwise.
  Status finishWriting(unsigned mode);
  // Renames the file over `target` (same file system); on success the file
  // is no longer removed by this object. On failure the file is kept and the
  // I/O error names `target` and the system's reason (not found when the
  // file was moved already).
  Status moveTo(const std::string& target);

 private:
  ReplyFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  void release();

  std::string path_;  // empty once moved or handed on
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace tessavo

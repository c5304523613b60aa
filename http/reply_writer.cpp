#include "http/reply_writer.h"

namespace tessavo {
namespace {

// Room for the head of a 200 reply.
constexpr size_t kOkHeadBytes = 160;

void addCommonFields(std::string& reply, std::string_view date) {
  reply += "Date: ";
  reply += date;
  reply += "\r\nAccept-Ranges: bytes\r\n";
}

// Appends the head of a 200 reply with a body of `bodySize` bytes.
void appendOkHead(std::string& reply, size_t bodySize, std::string_view date, bool allowOrigin) {
  reply += "HTTP/1.1 200 OK\r\n";
  if (allowOrigin) reply += "Access-Control-Allow-Origin: *\r\n";
  addCommonFields(reply, date);
  reply += "Content-Length: ";
  reply += std::to_string(bodySize);
  reply += "\r\n\r\n";
}

}  // namespace

std::string buildOkReply(std::string_view body, std::string_view date, bool allowOrigin) {
  std::string reply;
  reply.reserve(kOkHeadBytes + body.size());
  appendOkHead(reply, body.size(), date, allowOrigin);
  reply += body;
  return reply;
}

std::string buildOkHead(size_t bodySize, std::string_view date, bool allowOrigin) {
  std::string reply;
  reply.reserve(kOkHeadBytes);
  appendOkHead(reply, bodySize, date, allowOrigin);
  return reply;
}

bool closesAfterError(ErrorStatus status) {
  return status == ErrorStatus::kBadRequest || status == ErrorStatus::kForbidden ||
         status == ErrorStatus::kContentTooLarge || status == ErrorStatus::kServiceUnavailable;
}

std::string buildErrorReply(ErrorStatus status, std::string_view date) {
  std::string reply;
  switch (status) {
    case ErrorStatus::kBadRequest:
      reply = "HTTP/1.1 400 Bad Request\r\n";
      break;
    case ErrorStatus::kForbidden:
      reply = "HTTP/1.1 403 Forbidden\r\n";
      break;
    case ErrorStatus::kNotFound:
      reply = "HTTP/1.1 404 Not Found\r\n";
      break;
    case ErrorStatus::kContentTooLarge:
      reply = "HTTP/1.1 413 Content Too Large\r\n";
      break;
    case ErrorStatus::kServiceUnavailable:
      reply = "HTTP/1.1 503 Service Unavailable\r\n";
      break;
    case ErrorStatus::kVersionNotSupported:
      reply = "HTTP/1.1 505 HTTP Version Not Supported\r\n";
      break;
  }
  reply += "Content-Length: 0\r\n";
  addCommonFields(reply, date);
  if (closesAfterError(status)) reply += "Connection: close\r\n";
  reply += "\r\n";
  return reply;
}

}  // namespace tessavo

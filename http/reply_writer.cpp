#include "http/reply_writer.h"

#include <charconv>

namespace tessavo {
namespace {

// Room for the head of a 200 reply.
constexpr size_t kOkHeadBytes = 160;

// The CR LF that ends the date line is at the start of the last literal.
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
  char digits[24];
  reply.append(digits, std::to_chars(digits, digits + sizeof digits, bodySize).ptr);
  reply += "\r\n\r\n";
}

// The status line of an error reply.
std::string_view errorStatusLine(ErrorStatus status) {
  switch (status) {
    case ErrorStatus::kBadRequest:
      return "HTTP/1.1 400 Bad Request\r\n";
    case ErrorStatus::kForbidden:
      return "HTTP/1.1 403 Forbidden\r\n";
    case ErrorStatus::kNotFound:
      return "HTTP/1.1 404 Not Found\r\n";
    case ErrorStatus::kContentTooLarge:
      return "HTTP/1.1 413 Content Too Large\r\n";
    case ErrorStatus::kServiceUnavailable:
      return "HTTP/1.1 503 Service Unavailable\r\n";
    case ErrorStatus::kVersionNotSupported:
      return "HTTP/1.1 505 HTTP Version Not Supported\r\n";
  }
  return {};
}

}  // namespace

std::string buildOkReply(std::string_view body, std::string_view date, bool allowOrigin) {
  std::string reply;
  appendOkReply(reply, body, date, allowOrigin);
  return reply;
}

void appendOkReply(std::string& reply, std::string_view body, std::string_view date, bool allowOrigin) {
  reply.reserve(reply.size() + kOkHeadBytes + body.size());
  appendOkHead(reply, body.size(), date, allowOrigin);
  reply += body;
}

std::string buildOkHead(size_t bodySize, std::string_view date, bool allowOrigin) {
  std::string reply;
  reply.reserve(kOkHeadBytes);
  appendOkHead(reply, bodySize, date, allowOrigin);
  return reply;
}

// Also decides the Connection field in buildErrorReply, so what the client is told and what the
// connection does agree. After 404 and 505 this function asks for no close.
bool closesAfterError(ErrorStatus status) {
  return status == ErrorStatus::kBadRequest || status == ErrorStatus::kForbidden ||
         status == ErrorStatus::kContentTooLarge || status == ErrorStatus::kServiceUnavailable;
}

void appendErrorReply(std::string& reply, ErrorStatus status, std::string_view date) {
  reply += errorStatusLine(status);
  reply += "Content-Length: 0\r\n";
  addCommonFields(reply, date);
  if (closesAfterError(status)) reply += "Connection: close\r\n";
  reply += "\r\n";
}

}  // namespace tessavo

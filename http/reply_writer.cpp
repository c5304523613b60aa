/*
 * Assembles each reply as one string, head and body together, so that the connection can send it
 * with a single write.
 */
#include "http/reply_writer.h"

namespace tessavo {
namespace {

// The CR LF that ends the date line is at the start of the last literal.
void addCommonFields(std::string& reply, std::string_view date) {
  reply += "Date: ";
  reply += date;
  reply += "\r\nAccept-Ranges: bytes\r\n";
}

}  // namespace

std::string buildOkReply(std::string_view body, std::string_view date, bool allowOrigin) {
  std::string reply;
  // With a 29-character date the head takes 128 bytes plus the digits of the length, so 160 leaves
  // room and the string need not grow.
  reply.reserve(160 + body.size());
  reply += "HTTP/1.1 200 OK\r\n";
  if (allowOrigin) reply += "Access-Control-Allow-Origin: *\r\n";
  addCommonFields(reply, date);
  reply += "Content-Length: ";
  reply += std::to_string(body.size());
  reply += "\r\n\r\n";
  reply += body;
  return reply;
}

// Also decides the Connection field in buildErrorReply, so what the client is told and what the
// connection does agree. After 404 and 505 this function asks for no close.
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

// The HTTP request through WinHTTP, the system's own client: no library in the zip.
// SPDX-License-Identifier: MIT
#include "host/net/HttpClient.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>

#include "host/WindowsText.h"

namespace gh {
namespace {

// Closes a WinHTTP handle when it goes.
struct Handle {
  HINTERNET handle = nullptr;
  explicit Handle(HINTERNET opened) : handle(opened) {}
  // The null check lets a failed open sit in a Handle until the caller has tested it.
  ~Handle() {
    if (handle != nullptr) {
      WinHttpCloseHandle(handle);
    }
  }
  // A copy would close the same handle twice.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

std::string Lower(std::string text) {
  // The character goes in as unsigned char because tolower is undefined for negative values other
  // than EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Asks twice: the first call, with no buffer, only reports the size in bytes, and the second fills
// the string. A header that is absent or cannot be read gives an empty string.
std::wstring Header(HINTERNET request, DWORD which) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes,
                      WINHTTP_NO_HEADER_INDEX);
  if (bytes == 0) {
    return L"";
  }
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return L"";
  }
  // The first size counts the terminating null, the second does not, so this cuts the null off the
  // end.
  value.resize(bytes / sizeof(wchar_t));
  return value;
}

// Builds a fresh response, so a failure carries no status, headers or partial body from the
// exchange.
HttpResponse Failed(HttpResponse::Outcome outcome, std::string failure) {
  HttpResponse response;
  response.outcome = outcome;
  response.failure = std::move(failure);
  return response;
}

// The system's words for a WinHTTP error.
std::string Reason(DWORD error, const HttpRequest& request) {
  switch (error) {
  case ERROR_WINHTTP_TIMEOUT:
    // Adding 0.5 before the cut to int rounds to the nearest second: 4.6 is told as 5.
    return "no answer for " + std::to_string(static_cast<int>(request.stallSeconds + 0.5)) + " s";
  case ERROR_WINHTTP_CANNOT_CONNECT: return "could not connect";
  case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "no such host";
  case ERROR_WINHTTP_SECURE_FAILURE: return "its certificate is not trusted";
  case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection was cut";
  default: return "WinHTTP error " + std::to_string(error);
  }
}

} // namespace

// Works through three nested handles, session, connection and exchange, with blocking calls. Each
// return closes those opened so far, in reverse order, so the early exits need no clean-up of
// their own.
HttpResponse Fetch(const HttpRequest& request) {
  const std::wstring url = Utf16(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks WinHttpCrackUrl to point into url instead of copying.
  // The pointers are good only while url lives, and the parts do not end in a null, so the strings
  // below are built from pointer and length.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
    return Failed(HttpResponse::Outcome::Unreachable, "not an http:// or https:// address");
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path += std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The system's proxy settings, as the browsers use them.
  const std::wstring agent = Utf16("glimmerhunter/" GH_VERSION);
  Handle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (session.handle == nullptr) {
    // Before Windows 8.1: the proxy set for WinHTTP itself.
    session.handle = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (session.handle == nullptr) {
    return Failed(HttpResponse::Outcome::Unreachable, Reason(GetLastError(), request));
  }
  const int connectMs = static_cast<int>(request.connectSeconds * 1000.0);
  const int stallMs = static_cast<int>(request.stallSeconds * 1000.0);
  // The four limits are for resolving, connecting, sending and receiving, in milliseconds, so 5.0
  // s becomes 5000. They are set on the session before the connection and request are opened,
  // which take them over from it.
  WinHttpSetTimeouts(session.handle, connectMs, connectMs, stallMs, stallMs);
  Handle connection(WinHttpConnect(session.handle, host.c_str(), parts.nPort, 0));
  if (connection.handle == nullptr) {
    return Failed(HttpResponse::Outcome::Unreachable, Reason(GetLastError(), request));
  }
  const std::wstring method = Utf16(request.method);
  // WINHTTP_FLAG_SECURE is what turns TLS on; the port alone would not.
  Handle exchange(
      WinHttpOpenRequest(connection.handle, method.c_str(), path.c_str(), nullptr,
                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                         parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (exchange.handle == nullptr) {
    return Failed(HttpResponse::Outcome::Unreachable, Reason(GetLastError(), request));
  }
  // A redirect comes back as it is, never followed.
  DWORD never = WINHTTP_DISABLE_REDIRECTS;
  // Must be set before the request is sent, or WinHTTP may already have followed a redirect.
  WinHttpSetOption(exchange.handle, WINHTTP_OPTION_DISABLE_FEATURE, &never, sizeof never);
  std::wstring headers;
  if (!request.contentType.empty()) {
    headers = L"Content-Type: " + Utf16(request.contentType) + L"\r\n";
  }
  // Started before sending, so that the time spent sending and waiting for the headers counts
  // towards timeoutSeconds. The steady clock does not jump when the system time is set.
  const auto started = std::chrono::steady_clock::now();
  const auto overdue = [&] {
    return std::chrono::steady_clock::now() - started >
           std::chrono::duration<double>(request.timeoutSeconds);
  };
  // The whole body goes out with this call, so its size is given both as the part sent now and as
  // the total. The response is awaited only if sending worked, and the error read below belongs to
  // whichever call failed.
  if (!WinHttpSendRequest(
          exchange.handle, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
          static_cast<DWORD>(headers.size()), const_cast<char*>(request.body.data()),
          static_cast<DWORD>(request.body.size()), static_cast<DWORD>(request.body.size()), 0) ||
      !WinHttpReceiveResponse(exchange.handle, nullptr)) {
    // Kept in a variable at once, since later calls may overwrite the thread's last error.
    const DWORD error = GetLastError();
    return Failed(error == ERROR_WINHTTP_TIMEOUT ? HttpResponse::Outcome::TimedOut
                                                 : HttpResponse::Outcome::Unreachable,
                  Reason(error, request));
  }
  HttpResponse response;
  DWORD status = 0;
  DWORD size = sizeof status;
  // The number flag makes WinHTTP write the status as a DWORD instead of text.
  WinHttpQueryHeaders(exchange.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  response.status = static_cast<int>(status);
  std::string type = Lower(Utf8(Header(exchange.handle, WINHTTP_QUERY_CONTENT_TYPE)));
  // "Text/HTML ; charset=utf-8" has become lower case, is cut to "text/html " here and loses the
  // blank below. Without a semicolon find gives npos and the whole text stays.
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') {
    type.pop_back();
  }
  response.contentType = type;
  response.location = Utf8(Header(exchange.handle, WINHTTP_QUERY_LOCATION));
  char buffer[16384];
  while (true) {
    if ((request.stop != nullptr && *request.stop) || overdue()) {
      return Failed(HttpResponse::Outcome::TimedOut, "the answer took too long");
    }
    DWORD read = 0;
    if (!WinHttpReadData(exchange.handle, buffer, sizeof buffer, &read)) {
      const DWORD error = GetLastError();
      return Failed(error == ERROR_WINHTTP_TIMEOUT ? HttpResponse::Outcome::TimedOut
                                                   : HttpResponse::Outcome::Unreachable,
                    Reason(error, request));
    }
    // A successful read of zero bytes marks the end of the answer.
    if (read == 0) {
      break;
    }
    // Tested before appending, so the kept body stays within largestBody. With a limit of 65536,
    // an answer of exactly that size passes; 65000 bytes held and 1000 more read make 66000 and
    // fail.
    if (response.body.size() + read > request.largestBody) {
      return Failed(HttpResponse::Outcome::TooLarge,
                    "the answer is larger than " + std::to_string(request.largestBody) + " bytes");
    }
    response.body.append(buffer, read);
  }
  // The outcome starts as Unreachable and becomes Answered only once the whole body is in. Any
  // status counts as answered, a 404 or 500 included.
  response.outcome = HttpResponse::Outcome::Answered;
  return response;
}

} // namespace gh
